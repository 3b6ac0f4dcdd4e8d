#pragma once
// Read and close access to the fiscal periods of a company. Periods are created only through
// ensure_fiscal_periods (period_generation.h). Every operation runs on the executor it is
// given: the pool, or a caller's open transaction.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "periods/fiscal_period.h"

namespace korvanta::periods::storage {

// Absent when the period has no row (an absent period blocks no booking).
core::Result<std::optional<FiscalPeriod>> get_period(db::Executor& ex, std::string_view company_id,
                                                     std::int32_t fiscal_year,
                                                     std::uint8_t period_number);
// Ascending by period number; empty when the year has no periods.
core::Result<std::vector<FiscalPeriod>> list_periods(db::Executor& ex, std::string_view company_id,
                                                     std::int32_t fiscal_year);
// Closing a closed or missing period succeeds and changes nothing; answers whether the period
// has a row.
core::Result<bool> close_period(db::Executor& ex, std::string_view company_id, std::int32_t fiscal_year,
                          std::uint8_t period_number);
// Closed periods of the company over all its fiscal years.
core::Result<std::int64_t> count_closed_periods(db::Executor& ex, std::string_view company_id);
// (open, closed) counts of one fiscal year; (0, 0) for a year without periods.
core::Result<std::pair<std::int64_t, std::int64_t>> period_status_counts(
    db::Executor& ex, std::string_view company_id, std::int32_t fiscal_year);
// Writes the period unless the company has it already; answers whether it was written.
core::Result<bool> insert_period_if_missing(db::Executor& ex, const FiscalPeriod& period);
// Closes every period of the year in one statement.
core::Status close_fiscal_year(db::Executor& ex, std::string_view company_id,
                               std::int32_t fiscal_year);

}  // namespace korvanta::periods::storage
