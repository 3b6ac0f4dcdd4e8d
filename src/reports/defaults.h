#pragma once
// The defaults every report worker applies to its query record.

#include <cstdint>
#include <optional>
#include <string>

#include "core/date.h"
#include "periods/period_of_date.h"

namespace korvanta::reports {

inline std::string report_company(const std::optional<std::string>& company_id) {
  return company_id.value_or("default");
}

// The fiscal year asked for, else the company's fiscal year that holds today's local date.
inline core::Result<std::int32_t> report_year(db::Executor& ex, std::string_view company,
                                              std::optional<std::int32_t> fiscal_year,
                                              const core::Date& today = core::today_local()) {
  return periods::storage::year_or_current(ex, company, fiscal_year, today);
}

}  // namespace korvanta::reports
