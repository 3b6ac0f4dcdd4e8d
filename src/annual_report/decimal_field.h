#pragma once
// The check that a decimal text of a request body is a number. Only a check: callers keep and
// store the text exactly as it was sent.

#include <string_view>

#include "core/error.h"

namespace korvanta::annual_report {

// Plain notation as the exact decimal reads it, nothing trimmed: an optional sign, digits with
// at most one point (which may come first), '_' after a digit. Refusal: Validation
// "Invalid decimal for '{field}': {value as sent}".
core::Status parse_decimal_field(std::string_view value, std::string_view field);

}  // namespace korvanta::annual_report
