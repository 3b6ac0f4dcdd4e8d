#pragma once
// The company's own period of a date, and the dates of its fiscal years. Every writer that files
// a booking by its date, and every reader that dates a booking by its period, goes through here,
// so that a company whose year starts in another month than January files by its own calendar.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::periods {

struct PeriodRef {
  std::int32_t fiscal_year = 0;
  std::uint8_t period = 0;
  bool operator==(const PeriodRef&) const = default;
};

struct FiscalYearSpan {
  core::Date first;
  core::Date last;
};

// The fiscal year that holds `date` by the start month alone: fiscal year Y starts in month
// `start_month` of calendar year Y, as the periods are made.
std::int32_t fiscal_year_by_start_month(const core::Date& date, unsigned start_month);

// The company's start month as stored (its own row, else the default's; 1 when neither reads).
unsigned company_start_month(db::Executor& ex, std::string_view company_id);

}  // namespace korvanta::periods

namespace korvanta::periods::storage {

// The fiscal year and period whose stored dates hold `date`; where two stored periods hold it,
// the earlier fiscal year. Where none does, the fiscal year is figured from the company's start
// month and its periods are made first (inside the caller's transaction when it has one).
// Periods 0 and 13 and later hold no dates of their own and are never answered.
core::Result<PeriodRef> period_of_date(db::Executor& ex, std::string_view company_id,
                                       const core::Date& date);

// The same for a reader that must not write: the stored period that holds the date, else the
// fiscal year and period the company's start month gives it. Makes nothing.
core::Result<PeriodRef> period_of_date_as_stored(db::Executor& ex, std::string_view company_id,
                                                 const core::Date& date);

// The year a reader was asked for, else the fiscal year that holds `today` as the stored periods
// or the start month give it ("this year" of a company whose year starts in July is, in March,
// the one that began last July). Makes nothing.
core::Result<std::int32_t> year_or_current(db::Executor& ex, std::string_view company_id,
                                           std::optional<std::int32_t> asked,
                                           const core::Date& today);

// The first and last day of a fiscal year: those of its stored periods 1..12 where it has them,
// else figured from the company's start month. Makes nothing.
core::Result<FiscalYearSpan> fiscal_year_span(db::Executor& ex, std::string_view company_id,
                                              std::int32_t fiscal_year);

}  // namespace korvanta::periods::storage
