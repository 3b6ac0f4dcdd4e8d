/*
 * Turns the stored values of a Row into typed results, or into a RowDecode error that says which
 * column failed and why. The reads by index check the bounds first, then the type held, and word
 * their errors through the row_detail helpers. The reads by name look up the index and hand over
 * to the read by index, so both forms convert and fail alike.
 */
#include "db/pool_row.h"

#include <fmt/format.h>

namespace korvanta::db {
namespace {

std::string column_label(const std::shared_ptr<const std::vector<std::string>>& names,
                         std::size_t i) {
  // Without names, or with an index past them, the position stands in, so an error can still be
  // worded: column 3 instead of column "f".
  if (names && i < names->size()) return fmt::format("column \"{}\"", (*names)[i]);
  return fmt::format("column {}", i);
}

const char* storage_class(const Row::Value& v) {
  // The numbers are positions in the Row::Value variant; reordering its alternatives without
  // changing this switch would mislabel values in errors.
  switch (v.index()) {
    case 0: return "NULL";
    case 1: return "INTEGER";
    case 2: return "REAL";
    case 3: return "TEXT";
    default: return "BLOB";
  }
}

}  // namespace

namespace row_detail {

DbError decode_error(const std::shared_ptr<const std::vector<std::string>>& names, std::size_t i,
                     std::string_view what) {
  // The code stays 0 because the read itself failed and SQLite reported nothing.
  return DbError{DbError::Kind::RowDecode, 0, fmt::format("{}: {}", column_label(names, i), what)};
}

DbError out_of_range(std::size_t size, std::size_t i) {
  return DbError{DbError::Kind::RowDecode, 0,
                 fmt::format("column index out of bounds: the len is {}, but the index is {}",
                             size, i)};
}

DbError mismatch(const std::shared_ptr<const std::vector<std::string>>& names, std::size_t i,
                 const char* expected, const Row::Value& v) {
  // NULL is worded apart from a wrong type, since "found NULL" would hide that the column may
  // simply be empty.
  if (v.index() == 0)
    return decode_error(names, i, fmt::format("unexpected null; expected {}", expected));
  return decode_error(names, i,
                      fmt::format("mismatched types; expected {}, found {}", expected,
                                  storage_class(v)));
}

}  // namespace row_detail

using row_detail::mismatch;
using row_detail::out_of_range;

// Compares exactly, case included, and the first match wins: with two columns named a, the second
// can be read only by index.
std::optional<std::size_t> Row::index_of(std::string_view name) const {
  if (!names_) return std::nullopt;
  for (std::size_t i = 0; i < names_->size(); ++i)
    if ((*names_)[i] == name) return i;
  return std::nullopt;
}

bool Row::is_null(std::size_t i) const {
  // An index past the end also counts as NULL, so a read that must tell the two apart checks the
  // bounds before it calls this.
  return i >= values_.size() || std::holds_alternative<std::monostate>(values_[i]);
}

DbResult<std::int64_t> Row::i64(std::size_t i) const {
  if (i >= values_.size()) return std::unexpected(out_of_range(values_.size(), i));
  if (auto* v = std::get_if<std::int64_t>(&values_[i])) return *v;
  return std::unexpected(mismatch(names_, i, "INTEGER", values_[i]));
}

DbResult<std::optional<std::int64_t>> Row::opt_i64(std::size_t i) const {
  if (i >= values_.size()) return std::unexpected(out_of_range(values_.size(), i));
  // NULL is a success holding an empty optional; a value of another type still fails, through i64.
  if (is_null(i)) return std::optional<std::int64_t>();
  auto v = i64(i);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::int64_t>(*v);
}

DbResult<double> Row::f64(std::size_t i) const {
  if (i >= values_.size()) return std::unexpected(out_of_range(values_.size(), i));
  if (auto* v = std::get_if<double>(&values_[i])) return *v;
  // An integer is widened, so 42 reads as 42.0. Beyond 2^53 in magnitude the double may be
  // rounded.
  if (auto* v = std::get_if<std::int64_t>(&values_[i])) return static_cast<double>(*v);
  return std::unexpected(mismatch(names_, i, "REAL", values_[i]));
}

DbResult<std::string> Row::text(std::size_t i) const {
  if (i >= values_.size()) return std::unexpected(out_of_range(values_.size(), i));
  // Numbers are not turned into text: an INTEGER 42 is a mismatch here.
  if (auto* v = std::get_if<std::string>(&values_[i])) return *v;
  return std::unexpected(mismatch(names_, i, "TEXT", values_[i]));
}

DbResult<std::optional<std::string>> Row::opt_text(std::size_t i) const {
  if (i >= values_.size()) return std::unexpected(out_of_range(values_.size(), i));
  if (is_null(i)) return std::optional<std::string>();
  auto v = text(i);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>(std::move(*v));
}

DbResult<Blob> Row::blob(std::size_t i) const {
  if (i >= values_.size()) return std::unexpected(out_of_range(values_.size(), i));
  if (auto* v = std::get_if<Blob>(&values_[i])) return *v;
  // Text is accepted as its raw bytes, so "ab" gives 0x61 0x62 and an empty text an empty blob.
  if (auto* v = std::get_if<std::string>(&values_[i]))
    return Blob{std::vector<std::uint8_t>(v->begin(), v->end())};
  return std::unexpected(mismatch(names_, i, "BLOB", values_[i]));
}

namespace {
// The return type is taken from read, so one template serves each DbResult type. An unknown name
// fails before read is called.
template <class F>
auto by_name(const Row& row, std::string_view name, F read) -> decltype(read(std::size_t{})) {
  auto i = row.index_of(name);
  if (!i)
    return std::unexpected(
        DbError{DbError::Kind::RowDecode, 0, fmt::format("no column found for name: {}", name)});
  return read(*i);
}
}  // namespace

DbResult<std::int64_t> Row::i64(std::string_view name) const {
  // The lambda's std::size_t argument picks the overload by index, so this does not call itself.
  return by_name(*this, name, [&](std::size_t i) { return i64(i); });
}
DbResult<std::optional<std::int64_t>> Row::opt_i64(std::string_view name) const {
  return by_name(*this, name, [&](std::size_t i) { return opt_i64(i); });
}
DbResult<std::string> Row::text(std::string_view name) const {
  return by_name(*this, name, [&](std::size_t i) { return text(i); });
}
DbResult<std::optional<std::string>> Row::opt_text(std::string_view name) const {
  return by_name(*this, name, [&](std::size_t i) { return opt_text(i); });
}

}  // namespace korvanta::db
