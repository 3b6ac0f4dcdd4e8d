#pragma once
// The one place where a DomainError becomes an HTTP answer: status and the JSON object
// {"error", "error_key", "error_params"} that the user interface translates.

#include <cstdint>

#include "core/date.h"
#include "core/error.h"
#include "http/response.h"

namespace korvanta::routes {

http::Response error_to_response(core::DomainError error);

// The date of year, month and day, or Validation "error.invalid_date|year=..&month=..&day=..".
core::Result<core::Date> date_from_ymd(std::int32_t year, std::uint32_t month, std::uint32_t day);

}  // namespace korvanta::routes
