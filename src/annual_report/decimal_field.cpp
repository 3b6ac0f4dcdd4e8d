/*
 * Both functions rest on core::Decimal::parse and differ in what a failed parse gives: a
 * Validation error for request input, zero for a stored text.
 */
#include "annual_report/decimal_field.h"

#include <fmt/format.h>

#include "core/decimal.h"

namespace korvanta::annual_report {

core::Status parse_decimal_field(std::string_view value, std::string_view field) {
  if (core::Decimal::parse(value)) return {};
  return core::fail(
      core::DomainError::validation(fmt::format("Invalid decimal for '{}': {}", field, value)));
}

core::Decimal stored_decimal(const std::optional<std::string>& text) {
  if (!text) return core::Decimal{};
  auto d = core::Decimal::parse(*text);
  return d ? *d : core::Decimal{};
}

}  // namespace korvanta::annual_report
