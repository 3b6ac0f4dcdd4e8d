// Decimal reads of a row, apart from the other reads so that code which never reads a decimal
// does not link the decimal type.
#include "db/pool_row.h"

namespace korvanta::db {

DbResult<core::Decimal> Row::decimal(std::size_t i) const {
  if (i >= values_.size()) return std::unexpected(row_detail::out_of_range(values_.size(), i));
  const auto& v = values_[i];
  if (auto* s = std::get_if<std::string>(&v)) {
    auto d = core::Decimal::parse(*s);
    if (!d) return std::unexpected(row_detail::decode_error(names_, i, d.error()));
    return *d;
  }
  if (auto* n = std::get_if<std::int64_t>(&v)) return core::Decimal(*n);
  return std::unexpected(row_detail::mismatch(names_, i, "TEXT", v));
}

DbResult<std::optional<core::Decimal>> Row::opt_decimal(std::size_t i) const {
  if (i < values_.size() && is_null(i)) return std::optional<core::Decimal>();
  auto d = decimal(i);
  if (!d) return std::unexpected(d.error());
  return std::optional<core::Decimal>(*d);
}

}  // namespace korvanta::db
