/*
 * Checks how dates, fiscal years and stored periods fit together, against databases created inside
 * each test. Periods keep the calendar in force when they were made, so the order of
 * store_start_month and ensure_fiscal_periods sets up each scenario: setting first for figured
 * years, periods first to show that stored rows win.
 */
#include "periods/period_of_date.h"

#include <gtest/gtest.h>

#include "periods/fiscal_period_repository.h"
#include "periods/period_generation.h"
#include "testing/database.h"

namespace korvanta::periods {
namespace {

using testing::CompanyDatabase;

// Dereferences the parse result unchecked, so the text must be a valid date.
core::Date dated(std::string_view text) { return *core::Date::parse(text); }

// Changes the setting only; periods made earlier keep their dates.
void store_start_month(const CompanyDatabase& db, std::string_view company, std::string_view value) {
  db.exec("INSERT INTO settings (company_id, key, value) VALUES (?1, 'fiscal_year_start_month', ?2)",
          {company, value});
}

TEST(PeriodOfDate, FilesADateInTheCompanysOwnYearAndMakesThatYearFirst) {
  struct Case {
    std::string start_month, date;
    PeriodRef expected;
  };
  // The cases sit around year boundaries: with start month 7, 2026-06-30 is the last period of
  // 2025 and the next day the first of 2026.
  const std::vector<Case> cases = {
      {"1", "2026-11-01", {2026, 11}}, {"7", "2026-11-01", {2026, 5}},
      {"7", "2026-03-01", {2025, 9}},  {"7", "2026-06-30", {2025, 12}},
      {"7", "2026-07-01", {2026, 1}},  {"4", "2027-03-31", {2026, 12}},
      {"10", "2026-10-01", {2026, 1}}, {"10", "2026-09-30", {2025, 12}}};
  for (const auto& c : cases) {
    // A new database for each case, so that no periods made for an earlier case can answer this
    // one.
    CompanyDatabase db;
    store_start_month(db, "acme", c.start_month);
    auto found = storage::period_of_date(db.pool(), "acme", dated(c.date));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, c.expected) << c.start_month << " " << c.date;
    // The year it filed the date in has its twelve periods now, and one of them holds the date.
    auto made = storage::list_periods(db.pool(), "acme", c.expected.fiscal_year);
    ASSERT_TRUE(made);
    // Stops the test on a wrong count, because the index below needs all twelve, in the order of
    // their numbers.
    ASSERT_EQ(made->size(), 12u);
    const auto& held = (*made)[c.expected.period - 1];
    EXPECT_LE(held.start_date, dated(c.date));
    EXPECT_GE(held.end_date, dated(c.date));
  }
}

TEST(PeriodOfDate, StoredPeriodsHoldOverTheStartMonthAndTheEarlierYearWinsAnOverlap) {
  CompanyDatabase db;
  // 2025 made by the calendar, then the start month moved to July and 2026 made from it: both
  // hold July 2026.
  ASSERT_TRUE(storage::ensure_fiscal_periods(db.pool(), "acme", 2026));
  store_start_month(db, "acme", "7");
  // Fiscal 2026 was made with the default start and runs January to December; 2025 now runs from
  // July 2025 to June 2026. The two overlap from January to June 2026.
  ASSERT_TRUE(storage::ensure_fiscal_periods(db.pool(), "acme", 2025));
  // March 2026 is period 3 of 2026 and period 9 of 2025; the earlier year answers.
  auto overlap = storage::period_of_date(db.pool(), "acme", dated("2026-03-15"));
  ASSERT_TRUE(overlap);
  EXPECT_EQ(*overlap, (PeriodRef{2025, 9}));
  // Only 2026 holds this date, so its stored period 11 is given, where start month 7 would figure
  // period 5.
  auto calendar = storage::period_of_date(db.pool(), "acme", dated("2026-11-15"));
  ASSERT_TRUE(calendar);
  EXPECT_EQ(*calendar, (PeriodRef{2026, 11}));
}

TEST(PeriodOfDate, AYearsSpanComesFromItsPeriodsElseFromTheStartMonth) {
  CompanyDatabase db;
  store_start_month(db, "acme", "7");
  // No periods are stored here, so the span comes from the setting.
  auto figured = storage::fiscal_year_span(db.pool(), "acme", 2026);
  ASSERT_TRUE(figured);
  EXPECT_EQ(figured->first, dated("2026-07-01"));
  EXPECT_EQ(figured->last, dated("2027-06-30"));
  // Stored periods hold over the setting: a year made by the calendar keeps its dates.
  CompanyDatabase calendar;
  // Made before the setting is stored. Figured from start month 4, the year would run from
  // 2024-04-01 to 2025-03-31 instead.
  ASSERT_TRUE(storage::ensure_fiscal_periods(calendar.pool(), "acme", 2024));
  store_start_month(calendar, "acme", "4");
  auto stored = storage::fiscal_year_span(calendar.pool(), "acme", 2024);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->first, dated("2024-01-01"));
  EXPECT_EQ(stored->last, dated("2024-12-31"));
  // Year 0 has no stored periods and fails the range check of the figured span.
  EXPECT_FALSE(storage::fiscal_year_span(db.pool(), "acme", 0));
}

TEST(PeriodOfDate, ThisYearIsTheFiscalYearHoldingTodayAndIsReadWithoutMakingPeriods) {
  struct Case {
    std::string start_month, today;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {{"1", "2027-03-15", 2027}, {"7", "2027-03-15", 2026},
                                   {"7", "2026-12-28", 2026}, {"7", "2027-07-01", 2027},
                                   {"10", "2026-09-30", 2025}, {"4", "2027-03-31", 2026}};
  for (const auto& c : cases) {
    CompanyDatabase db;
    store_start_month(db, "acme", c.start_month);
    auto year = storage::year_or_current(db.pool(), "acme", std::nullopt, dated(c.today));
    ASSERT_TRUE(year) << year.error().text();
    EXPECT_EQ(*year, c.expected) << c.start_month << " " << c.today;
    // The year just answered must still have no periods, which shows that the lookup wrote none.
    auto made = storage::list_periods(db.pool(), "acme", c.expected);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->empty()) << c.start_month << " " << c.today;
    // 2019 has no periods either and is not the year of today, yet it comes back unchanged.
    auto asked = storage::year_or_current(db.pool(), "acme", 2019, dated(c.today));
    ASSERT_TRUE(asked);
    EXPECT_EQ(*asked, 2019);
  }
  // Stored periods hold over the start month: a year made by the calendar is still this year.
  CompanyDatabase calendar;
  ASSERT_TRUE(storage::ensure_fiscal_periods(calendar.pool(), "acme", 2027));
  store_start_month(calendar, "acme", "7");
  // Start month 7 alone would give 2026 for this date; the stored calendar year gives 2027.
  auto stored = storage::year_or_current(calendar.pool(), "acme", std::nullopt, dated("2027-03-15"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, 2027);
}

}  // namespace
}  // namespace korvanta::periods
