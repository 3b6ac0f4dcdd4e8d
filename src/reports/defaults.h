#pragma once
// The defaults every report worker applies to its query record.

#include <cstdint>
#include <optional>
#include <string>

#include "core/date.h"

namespace korvanta::reports {

inline std::string report_company(const std::optional<std::string>& company_id) {
  return company_id.value_or("default");
}

// The fiscal year asked for, else the calendar year of today's local date.
inline std::int32_t report_year(std::optional<std::int32_t> fiscal_year) {
  return fiscal_year ? *fiscal_year : core::today_local().year();
}

}  // namespace korvanta::reports
