/*
 * Maps a date to its fiscal year and period, and a fiscal year to its first and last day. Stored
 * periods are asked first in both directions; the start month decides only where they give no
 * answer. The lookups by date share stored_period_of, and period_of_date alone may write, through
 * ensure_fiscal_periods, while the others only read.
 */
#include "periods/period_of_date.h"

#include <fmt/format.h>

#include "db/fetch.h"
#include "db/settings_store.h"
#include "periods/period_generation.h"

namespace korvanta::periods::storage {
namespace {

struct StoredPeriodOfDate {
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
};

// Optional because MIN and MAX over no rows answer one row of NULLs.
struct StoredYearSpan {
  std::optional<std::string> first, last;
};

}  // namespace
}  // namespace korvanta::periods::storage

namespace korvanta {
// The row schemas must be specialised in the namespace korvanta and before the fetch_record calls
// that use them, hence the break between the namespace blocks.
template <>
inline constexpr auto db::row_schema<periods::storage::StoredPeriodOfDate> =
    db::row(db::req(&periods::storage::StoredPeriodOfDate::fiscal_year, "fiscal_year"),
            db::req(&periods::storage::StoredPeriodOfDate::period_number, "period_number"));
template <>
inline constexpr auto db::row_schema<periods::storage::StoredYearSpan> =
    db::row(db::opt(&periods::storage::StoredYearSpan::first, "first"),
            db::opt(&periods::storage::StoredYearSpan::last, "last"));
}  // namespace korvanta

namespace korvanta::periods {

// With start month 7, March 2026 belongs to 2025 and July 2026 to 2026. With start month 1 it is
// always the calendar year.
std::int32_t fiscal_year_by_start_month(const core::Date& date, unsigned start_month) {
  return date.month() >= start_month ? date.year() : date.year() - 1;
}

// Reads the same setting through the same parser as ensure_fiscal_periods, so figured and
// generated periods agree on the start month.
unsigned company_start_month(db::Executor& ex, std::string_view company_id) {
  return start_month_from_setting(db::get_setting(ex, company_id, "fiscal_year_start_month", "1"));
}

}  // namespace korvanta::periods

namespace korvanta::periods::storage {
namespace {

// An empty optional means that no stored period holds the date; a failed query is an error
// instead. Both bounds are inclusive, and the ordering settles which period answers when several
// hold the date.
core::Result<std::optional<PeriodRef>> stored_period_of(db::Executor& ex,
                                                        std::string_view company_id,
                                                        const std::string& date) {
  KORVANTA_TRY(row, db::fetch_record<StoredPeriodOfDate>(
                        ex,
                        "SELECT fiscal_year, period_number FROM fiscal_periods "
                        "WHERE company_id = ?1 AND period_number >= 1 AND start_date <= ?2 "
                        "AND end_date >= ?2 ORDER BY fiscal_year, period_number LIMIT 1",
                        {company_id, date}));
  if (!row) return std::optional<PeriodRef>{};
  return std::optional<PeriodRef>(
      PeriodRef{row->fiscal_year, static_cast<std::uint8_t>(row->period_number)});
}

// The period a start month gives the date's month.
PeriodRef period_by_start_month(const core::Date& date, unsigned start) {
  // Adding 12 keeps the unsigned difference from wrapping: March with start 7 gives (3 + 12 - 7) %
  // 12 = 8, thus period 9.
  const unsigned offset = (date.month() + 12 - start) % 12;
  return PeriodRef{fiscal_year_by_start_month(date, start), static_cast<std::uint8_t>(offset + 1)};
}

}  // namespace

core::Result<PeriodRef> period_of_date_as_stored(db::Executor& ex, std::string_view company_id,
                                                 const core::Date& date) {
  KORVANTA_TRY(found, stored_period_of(ex, company_id, date.to_string()));
  if (found) return *found;
  return period_by_start_month(date, company_start_month(ex, company_id));
}

core::Result<std::int32_t> year_or_current(db::Executor& ex, std::string_view company_id,
                                           std::optional<std::int32_t> asked,
                                           const core::Date& today) {
  // A year that was asked for is returned as it is, without a range check or a query.
  if (asked) return *asked;
  KORVANTA_TRY(period, period_of_date_as_stored(ex, company_id, today));
  return period.fiscal_year;
}

// Looks, makes the year if needed, then looks again. A date that a stored period already holds is
// answered by the first lookup without any write.
core::Result<PeriodRef> period_of_date(db::Executor& ex, std::string_view company_id,
                                       const core::Date& date) {
  const std::string text = date.to_string();
  KORVANTA_TRY(found, stored_period_of(ex, company_id, text));
  if (found) return *found;
  const unsigned start = company_start_month(ex, company_id);
  const std::int32_t year = fiscal_year_by_start_month(date, start);
  // Must run before the second lookup. A year outside the generator's range ends the call here
  // with its validation error.
  KORVANTA_CHECK(ensure_fiscal_periods(ex, company_id, year));
  KORVANTA_TRY(made, stored_period_of(ex, company_id, text));
  if (made) return *made;
  // The year had rows already that do not hold the date (kept as they are): file it by the
  // month's place in the year the start month gives.
  return period_by_start_month(date, start);
}

core::Result<FiscalYearSpan> fiscal_year_span(db::Executor& ex, std::string_view company_id,
                                              std::int32_t fiscal_year) {
  KORVANTA_TRY(row, db::fetch_record<StoredYearSpan>(
                        ex,
                        "SELECT MIN(start_date) AS first, MAX(end_date) AS last FROM fiscal_periods "
                        "WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number BETWEEN 1 AND 12",
                        {company_id, fiscal_year}));
  // Both are empty when the year has no stored period 1..12, and the start month takes over below.
  if (row && row->first && row->last) {
    const auto first = core::Date::parse(*row->first);
    const auto last = core::Date::parse(*row->last);
    // An unreadable stored date is reported rather than replaced by the start month's dates, which
    // could differ from the stored year.
    if (!first || !last)
      return core::fail(core::DomainError::storage("Invalid date in fiscal_periods"));
    return FiscalYearSpan{*first, *last};
  }
  const unsigned start = company_start_month(ex, company_id);
  const auto first = core::Date::from_ymd(fiscal_year, start, 1);
  if (!first || fiscal_year < 1 || fiscal_year > 9998)
    return core::fail(core::DomainError::validation(
        fmt::format("Fiscal year {} is out of range", fiscal_year)));
  // One day before the next year's start, so month lengths and leap years need no care: 2026-07-01
  // goes to 2027-07-01, then back to 2027-06-30.
  return FiscalYearSpan{*first, first->add_months(12).add_days(-1)};
}

}  // namespace korvanta::periods::storage
