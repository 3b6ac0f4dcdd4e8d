/*
 * Turns rows into typed values and runs the small statements repositories share. A streamed column
 * is judged by the storage class of the current row, and the required, optional and tolerant reads
 * differ only in what they make of NULL and of a wrong class. The statement helpers pass each
 * access-layer result through storage_result or storage_status, so a failure leaves as a Storage
 * error at the first step that meets it. delete_unused builds on fetch_count and run, giving both
 * the same scope.
 */
#include "db/fetch.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>

#include "db/pool_row.h"

namespace korvanta::db {

// Pages count from 1: page 3 with 25 per page skips (3 - 1) * 25 = 50 rows. Page 0 is answered
// first, because subtracting 1 from an unsigned 0 would wrap to the largest 64-bit value.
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

namespace {

// A value of the storage class `type`, for the error of a read that wanted another.
Row::Value stored_as(RowView::Type type) {
  switch (type) {
    case RowView::Type::Integer: return std::int64_t{0};
    case RowView::Type::Real: return 0.0;
    case RowView::Type::Text: return std::string();
    case RowView::Type::Blob: return Blob{};
    case RowView::Type::Null: break;
  }
  return std::monostate{};
}

}  // namespace

// Only the class of the value from stored_as matters here, not its content. The column is named
// from names_, the declared names, by the same position the read used.
DbError StreamedColumns::mismatch(std::size_t at, const char* expected,
                                  RowView::Type found) const {
  return row_detail::mismatch(names_, at, expected, stored_as(found));
}

DbResult<std::optional<std::string_view>> StreamedColumns::opt_text(std::string_view name,
                                                                     std::size_t at) const {
  // NULL has to be answered before text() is called, since text() treats it as a mismatch. Any
  // other class but text still fails there.
  if (view_.type(static_cast<int>(at)) == RowView::Type::Null)
    return std::optional<std::string_view>();
  auto t = text(name, at);
  if (!t) return std::unexpected(std::move(t.error()));
  return std::optional<std::string_view>(*t);
}

std::optional<std::string_view> StreamedColumns::tolerant_text(std::string_view,
                                                               std::size_t at) const {
  const int i = static_cast<int>(at);
  // NULL fails this test too, so it needs no case of its own.
  if (view_.type(i) != RowView::Type::Text) return std::nullopt;
  return view_.text(i);
}

DbResult<std::optional<std::int64_t>> StreamedColumns::opt_i64(std::string_view name,
                                                               std::size_t at) const {
  if (view_.type(static_cast<int>(at)) == RowView::Type::Null)
    return std::optional<std::int64_t>();
  auto n = i64(name, at);
  if (!n) return std::unexpected(std::move(n.error()));
  return std::optional<std::int64_t>(*n);
}

std::optional<std::int64_t> StreamedColumns::tolerant_i64(std::string_view,
                                                          std::size_t at) const {
  const int i = static_cast<int>(at);
  if (view_.type(i) != RowView::Type::Integer) return std::nullopt;
  return view_.i64(i);
}

// A text reads as its bytes, as it does from a fetched row.
DbResult<Blob> StreamedColumns::blob(std::string_view, std::size_t at) const {
  const int i = static_cast<int>(at);
  const auto type = view_.type(i);
  if (type != RowView::Type::Blob && type != RowView::Type::Text)
    return std::unexpected(mismatch(at, "BLOB", type));
  // The view ends with the current row, so the bytes are copied into a vector the Blob owns.
  const auto bytes = view_.text(i);
  return Blob{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

}  // namespace fetch_detail

namespace row_detail {

core::DomainError invalid_value(std::string_view text, std::string_view detail) {
  // An empty text becomes a bare placeholder, so the message is the detail alone rather than
  // nothing.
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
  // Unlike the tolerant reads, a missing column is an error here.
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

core::Result<std::optional<std::string>> fetch_text(Executor& ex, std::string_view sql,
                                                    std::string_view column, Params params) {
  KORVANTA_TRY(row, storage_result(ex.fetch_optional(sql, params)));
  // No row is a success without a value; only a row whose column does not read as text is an
  // error.
  if (!row) return std::optional<std::string>{};
  KORVANTA_TRY(text, storage_result(row->text(column)));
  return std::optional<std::string>(std::move(text));
}

std::string json_array(const std::vector<std::int64_t>& keys) {
  return fmt::format("[{}]", fmt::join(keys, ","));
}

// Only the quote, the backslash and control characters need escaping in a JSON string.
std::string json_array(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (const auto& k : keys) {
    // A length above 1 means a key already follows the bracket. This holds for an empty key too,
    // which still adds its two quotes.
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


// Both statements bind the same `params`, so their placeholders must agree. The number of deleted
// rows is not looked at: a delete that matches nothing still succeeds.
core::Status delete_unused(Executor& ex, std::string_view count_sql, std::string_view in_use,
                           std::string_view id, std::string_view delete_sql, Params params) {
  KORVANTA_TRY(scope, storage_result(write_scope(ex)));
  // The count goes through the scope, not `ex`, so that it runs under the lock the delete uses.
  KORVANTA_TRY(uses, fetch_count(*scope, count_sql, params));
  if (uses > 0)
    return core::fail(core::DomainError::validation(fmt::format(fmt::runtime(in_use), id, uses)));
  KORVANTA_CHECK(run(*scope, delete_sql, params));
  return storage_status(scope.commit());
}

}  // namespace korvanta::db
