#pragma once
// The check that a decimal text of a request body is a number. Only a check: callers keep and
// store the text exactly as it was sent.

#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"

#include "core/error.h"

namespace korvanta::annual_report {

// Plain notation as the exact decimal reads it, nothing trimmed: an optional sign, digits with
// at most one point (which may come first), '_' after a digit. Refusal: Validation
// "Invalid decimal for '{field}': {value as sent}".
core::Status parse_decimal_field(std::string_view value, std::string_view field);

// A stored decimal text as a number; none or a text that does not parse counts as 0.
core::Decimal stored_decimal(const std::optional<std::string>& text);

}  // namespace korvanta::annual_report
