#pragma once
// The dates of one period of a fiscal year, for the writers that date a booking by its period
// (the revaluation, the stock mutation): its own stored dates, so that a company whose year
// starts in another month than January dates it inside that period.

#include <cstdint>
#include <string_view>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::periods::storage {

struct PeriodSpan {
  core::Date first;
  core::Date last;
};

// The first and last day of period `period` (1..12) of a fiscal year: the stored period's
// where it has a row, else the month its place in the year gives, counted from the year's first
// day (fiscal_year_span). Makes nothing.
core::Result<PeriodSpan> period_span(db::Executor& ex, std::string_view company_id,
                                     std::int32_t fiscal_year, std::uint8_t period);

}  // namespace korvanta::periods::storage
