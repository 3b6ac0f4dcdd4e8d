/*
 * Finds the dates of one fiscal period: a stored row wins, and without one the month is worked out
 * from the year's first day.
 */
#include "periods/period_span.h"

#include <fmt/format.h>

#include "periods/fiscal_period_repository.h"
#include "periods/period_of_date.h"

namespace korvanta::periods::storage {

core::Result<PeriodSpan> period_span(db::Executor& ex, std::string_view company_id,
                                     std::int32_t fiscal_year, std::uint8_t period) {
  if (period < 1 || period > 12)
    return core::fail(core::DomainError::validation(
        fmt::format("error.invalid_period|period={}", period)));
  KORVANTA_TRY(stored, get_period(ex, company_id, fiscal_year, period));
  if (stored) return PeriodSpan{stored->start_date, stored->end_date};
  KORVANTA_TRY(year, fiscal_year_span(ex, company_id, fiscal_year));
  // A year that begins 2026-07-01 gives period 8 the first day 2027-02-01; stepping to 2027-03-01
  // and back one day yields 2027-02-28 without a table of month lengths.
  auto first = year.first.checked_add_months(period - 1);
  auto next = first ? first->checked_add_months(1) : std::nullopt;
  auto last = next ? next->checked_add_days(-1) : std::nullopt;
  if (!first || !last)
    return core::fail(core::DomainError::validation(
        fmt::format("Fiscal year {} is out of range", fiscal_year)));
  return PeriodSpan{*first, *last};
}

}  // namespace korvanta::periods::storage
