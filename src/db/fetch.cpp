#include "db/fetch.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <limits>

namespace korvanta::db {

std::int64_t page_offset(const ListParams& params) {
  if (params.page == 0) return 0;
  // Two 32-bit factors fit in 64 unsigned bits; SQLite's OFFSET is signed, so clamp.
  const std::uint64_t offset =
      (static_cast<std::uint64_t>(params.page) - 1) * static_cast<std::uint64_t>(params.per_page);
  return offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(offset);
}

namespace fetch_detail {

Row copy_row(const RowView& view, const std::shared_ptr<const std::vector<std::string>>& names) {
  std::vector<Row::Value> values;
  values.reserve(names->size());
  for (std::size_t c = 0; c < names->size(); ++c) {
    const int i = static_cast<int>(c);
    switch (view.type(i)) {
      case RowView::Type::Integer:
        values.emplace_back(view.i64(i));
        break;
      case RowView::Type::Real:
        // Only its storage class is ever looked at (no declared read takes a REAL).
        values.emplace_back(std::strtod(std::string(view.text(i)).c_str(), nullptr));
        break;
      case RowView::Type::Text:
        values.emplace_back(std::string(view.text(i)));
        break;
      case RowView::Type::Blob: {
        const auto bytes = view.text(i);
        values.emplace_back(Blob{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        break;
      }
      case RowView::Type::Null:
        values.emplace_back(std::monostate{});
        break;
    }
  }
  return Row(names, std::move(values));
}

}  // namespace fetch_detail

namespace row_detail {

core::DomainError invalid_value(std::string_view text, std::string_view detail) {
  if (text.empty()) text = "{}";
  return core::DomainError::storage(fmt::format(fmt::runtime(text), detail));
}

// Tolerant columns (added by later schema scripts): NULL, a missing column or a value of
// another storage class read as absent.
std::optional<std::string> tolerant_text(const Row& row, std::string_view name) {
  auto i = row.index_of(name);
  if (!i) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&row.at(*i))) return *s;
  return std::nullopt;
}

DbResult<Blob> blob_column(const Row& row, std::string_view name) {
  auto i = row.index_of(name);
  if (!i)
    return std::unexpected(
        DbError{DbError::Kind::RowDecode, 0, fmt::format("no column found for name: {}", name)});
  return row.blob(*i);
}

std::optional<std::int64_t> tolerant_i64(const Row& row, std::string_view name) {
  auto i = row.index_of(name);
  if (!i) return std::nullopt;
  if (const auto* v = std::get_if<std::int64_t>(&row.at(*i))) return *v;
  return std::nullopt;
}

}  // namespace row_detail

core::Result<std::int64_t> fetch_count(Executor& ex, std::string_view sql,
                                       std::span<const Param> params) {
  KORVANTA_TRY(row, storage_result(ex.fetch_one(sql, params)));
  return storage_result(row.i64(0));
}

core::Result<std::int64_t> fetch_count(Executor& ex, std::string_view sql, Params params) {
  return fetch_count(ex, sql, std::span<const Param>(params.begin(), params.size()));
}

std::string json_array(const std::vector<std::int64_t>& keys) {
  return fmt::format("[{}]", fmt::join(keys, ","));
}

// Only the quote, the backslash and control characters need escaping in a JSON string.
std::string json_array(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (const auto& k : keys) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (char c : k) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
      } else {
        out += c;
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}


core::Status delete_unused(Executor& ex, std::string_view count_sql, std::string_view in_use,
                           std::string_view id, std::string_view delete_sql, Params params) {
  KORVANTA_TRY(scope, storage_result(write_scope(ex)));
  KORVANTA_TRY(uses, fetch_count(*scope, count_sql, params));
  if (uses > 0)
    return core::fail(core::DomainError::validation(fmt::format(fmt::runtime(in_use), id, uses)));
  KORVANTA_CHECK(run(*scope, delete_sql, params));
  return storage_status(scope.commit());
}

}  // namespace korvanta::db
