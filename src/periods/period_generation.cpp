/*
 * Turns the stored start month into the twelve monthly periods of a fiscal year. The year is
 * checked first, then the setting is read, and only then is the write scope opened, so a year out
 * of range touches no data. Each period is offered to an insert that passes over existing ones,
 * and the commit comes last.
 */
#include "periods/period_generation.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "core/date.h"
#include "db/fetch.h"
#include "db/settings_store.h"
#include "periods/fiscal_period_repository.h"

namespace korvanta::periods {

namespace {

// Years whose periods keep a four-digit "%Y-%m-%d" text (the year after included).
constexpr std::int32_t kFirstYear = 1;
constexpr std::int32_t kLastYear = 9998;

}  // namespace

// The result is 1..12 for whatever text is stored: "07" gives 7, "0" gives 1, "13" gives 12, "-3"
// gives 1.
unsigned start_month_from_setting(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 1;
  for (char c : text)
    if (c < '0' || c > '9') return 1;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too long for 32 bits fail here and give 1, not the clamped 12.
  if (ec != std::errc() || end != text.data() + text.size()) return 1;
  if (value < 1) return 1;
  if (value > 12) return 12;
  return value;
}

}  // namespace korvanta::periods

namespace korvanta::periods::storage {

core::Status ensure_fiscal_periods(db::Executor& ex, std::string_view company_id,
                                   std::int32_t fiscal_year) {
  if (fiscal_year < kFirstYear || fiscal_year > kLastYear)
    return core::fail(
        core::DomainError::validation(fmt::format("Fiscal year {} is out of range", fiscal_year)));
  const unsigned start =
      start_month_from_setting(db::get_setting(ex, company_id, "fiscal_year_start_month", "1"));
  // The twelve periods are written together: all of them or, on a failure, none.
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  for (unsigned p = 1; p <= 12; ++p) {
    // With start 7, period 1 is month 7, period 6 month 12 and period 7 month 1. Both p and start
    // are at least 1, so the unsigned subtraction cannot wrap.
    const unsigned month = (p + start - 2) % 12 + 1;
    // Months before the start month lie in the next calendar year: January of fiscal year 2025
    // starting in July is January 2026.
    const std::int32_t year = month >= start ? fiscal_year : fiscal_year + 1;
    const auto first = core::Date::from_ymd(year, month, 1);
    const auto last = first->last_of_month();
    const FiscalPeriod period{std::string(company_id), fiscal_year, static_cast<std::uint8_t>(p),
                              fmt::format("Periode {}", p),          *first,
                              last,                                  PeriodStatus::Open};
    KORVANTA_CHECK(insert_period_if_missing(*tx, period));
  }
  return db::storage_status(tx.commit());
}

}  // namespace korvanta::periods::storage
