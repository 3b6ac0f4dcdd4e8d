/*
 * Checks the depreciation figures, the fiscal year count and the KIA rates with tables of cases,
 * calling the calculations directly without a database. Expected amounts are compared as text, so
 * a result with the right value but another number of decimals fails too. The first table uses
 * calendar years and the second one a year that starts in July, which together cover the month
 * counting on both sides of a year boundary.
 */
#include "annual_report/depreciation.h"
#include "annual_report/kia.h"

#include <gtest/gtest.h>

namespace korvanta::annual_report::fixed_assets {
namespace {

// Dereferenced without a check, so the tables may hold only texts that parse; the same holds for
// day below.
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }
core::Date day(const char* text) { return *core::Date::parse(text); }

// Rows with the same asset and rising years follow it through its life. Bought in March 2024 for
// 1200 over 2 years, it loses 50 a month: ten months give 500 in 2024, and six months up to the
// disposal in June 2025 give 300. In 2026 the accumulated 800 stays and no months are counted.
TEST(DepreciationForYear, StraightLineByMonthsFromPurchaseToDisposal) {
  struct Case {
    const char *price, *residual, *bought;
    std::optional<const char*> disposed;
    const char* method;
    std::int64_t years;
    std::int32_t year;
    const char *this_year, *accumulated, *book;
    std::int64_t months;
    bool full;
  } cases[] = {
      // Amounts keep the scale their arithmetic gives: a price of 1000 depreciates by 200 a
      // year, one of 1000.00 by 200.00.
      {"1200", "0", "2024-07-15", {}, "linear", 1, 2024, "600", "600", "600", 6, false},
      {"1200", "0", "2024-07-15", {}, "linear", 1, 2025, "600", "1200", "0", 12, true},
      {"1200", "0", "2024-07-15", {}, "linear", 1, 2026, "0", "1200", "0", 12, true},
      // Yearly 249.90, monthly 20.825: one month is 20.82, half to even.
      {"1249.50", "0", "2024-12-01", {}, "linear", 5, 2024, "20.82", "20.82", "1228.68", 1, false},
      {"1000", "0", "2024-01-01", {}, "linear", 3, 2026, "333.33", "999.99", "0.01", 12, false},
      {"1000", "0", "2024-01-01", {}, "linear", 3, 2027, "0.01", "1000.00", "0.00", 12, true},
      {"1000.00", "0", "2024-01-01", {}, "linear", 5, 2024, "200.00", "200.00", "800.00", 12, false},
      {"1200", "0", "2024-03-10", "2025-06-20", "linear", 2, 2024, "500", "500", "700", 10, false},
      {"1200", "0", "2024-03-10", "2025-06-20", "linear", 2, 2025, "300", "800", "400", 6, false},
      {"1200", "0", "2024-03-10", "2025-06-20", "linear", 2, 2026, "0", "800", "400", 0, false},
      // The disposal month counts whole; a disposal before the purchase month leaves nothing.
      {"1200", "0", "2024-03-10", "2024-03-01", "linear", 1, 2024, "100", "100", "1100", 1, false},
      {"1200", "0", "2024-03-10", "2024-02-28", "linear", 1, 2024, "0", "0", "1200", 0, false},
      {"1200", "0", "2024-01-01", {}, "none", 1, 2024, "0", "0", "1200", 0, false},
      {"1200", "1200", "2024-01-01", {}, "linear", 1, 2024, "0", "0", "1200", 0, true},
      {"1200", "1500", "2024-01-01", {}, "linear", 1, 2024, "0", "0", "1200", 0, true},
      {"1200", "0", "2024-01-01", {}, "linear", 1, 2023, "0", "0", "1200", 0, false},
      {"1200", "200", "2024-01-01", {}, "linear", 0, 2024, "0", "0", "1200", 0, false},
  };
  for (const auto& c : cases) {
    // Names the row by price, purchase date and year when a check fails; rows that differ only in
    // disposal, residual or method share a name.
    SCOPED_TRACE(std::string(c.price) + " " + c.bought + " " + std::to_string(c.year));
    auto r = depreciation_for_year(dec(c.price), dec(c.residual), day(c.bought),
                                   c.disposed ? std::optional(day(*c.disposed)) : std::nullopt,
                                   c.method, c.years, *core::Date::from_ymd(c.year, 1, 1));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->depreciation_this_year.to_string(), c.this_year);
    EXPECT_EQ(r->accumulated_depreciation.to_string(), c.accumulated);
    EXPECT_EQ(r->book_value_end_of_year.to_string(), c.book);
    // Months are counted even when the asset is already written off, so a row can expect 12 months
    // with an amount of 0.
    EXPECT_EQ(r->months_in_year, c.months);
    EXPECT_EQ(r->fully_depreciated, c.full);
  }
  // An amount beyond the decimal range is refused, not computed wrongly.
  EXPECT_FALSE(depreciation_for_year(dec("79228162514264337593543950335"), dec("-1"),
                                     day("2024-01-01"), std::nullopt, "linear", 1,
                                     day("2024-01-01")));
}

// A year from July to June: the months of use inside it, whatever the calendar year.
TEST(DepreciationForYear, CountsTheMonthsOfTheCompanysOwnYear) {
  // All rows use a price of 1200.00 over one year, so 100.00 a month. The asset bought in
  // September takes ten months, 1000.00, in its first season; the second has twelve months but
  // only 200.00 left to take.
  struct Case {
    const char *bought, *year_first;
    std::optional<const char*> disposed;
    const char *this_year, *accumulated;
    std::int64_t months;
  } cases[] = {
      // Bought in September of the season 2026/27: ten months of it.
      {"2026-09-01", "2026-07-01", {}, "1000.00", "1000.00", 10},
      {"2026-09-01", "2027-07-01", {}, "200.00", "1200.00", 12},
      {"2026-09-01", "2025-07-01", {}, "0", "0", 0},
      // Bought in the season's last month, sold in the next season's third.
      {"2027-06-15", "2026-07-01", "2027-09-30", "100.00", "100.00", 1},
      {"2027-06-15", "2027-07-01", "2027-09-30", "300.00", "400.00", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bought) + " " + c.year_first);
    auto r = depreciation_for_year(dec("1200.00"), dec("0"), day(c.bought),
                                   c.disposed ? std::optional(day(*c.disposed)) : std::nullopt,
                                   "linear", 1, day(c.year_first));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->depreciation_this_year.to_string(), c.this_year);
    EXPECT_EQ(r->accumulated_depreciation.to_string(), c.accumulated);
    EXPECT_EQ(r->months_in_year, c.months);
  }
  // Dates on both sides of a boundary, where rounding toward zero would show: 30 June 2026 lies in
  // year -1 and not 0, and the full year before reaches back to 1 July 2025, after which -2
  // begins.
  struct After {
    const char *date, *year_first;
    std::int64_t years;
  } afters[] = {{"2026-07-01", "2026-07-01", 0}, {"2027-06-30", "2026-07-01", 0},
                {"2027-07-01", "2026-07-01", 1}, {"2026-06-30", "2026-07-01", -1},
                {"2025-07-01", "2026-07-01", -1}, {"2025-06-30", "2026-07-01", -2}};
  for (const auto& a : afters)
    EXPECT_EQ(fiscal_years_after(day(a.date), day(a.year_first)), a.years) << a.date;
}

}  // namespace
}  // namespace korvanta::annual_report::fixed_assets

namespace korvanta::annual_report::kia {
namespace {

// A total equal to a bound still gets the lower bracket's rate, and one cent more gets the next:
// 71683 gives 28%, 20071.24 rounded to 20071, while 71683.01 gives the fixed 20072. At 398236 the
// reduction is 7.56% of 265490, or 20071.044, which leaves 0.956 and rounds to 1.
TEST(KiaRates, EachBoundBelongsToTheBracketBelowIt) {
  struct Case {
    const char *total, *amount, *description;
  } cases[] = {
      {"0", "0", "geen aftrek (investering t/m €2.900)"},
      {"2900", "0", "geen aftrek (investering t/m €2.900)"},
      {"2900.01", "812", "28% van het investeringsbedrag"},
      {"3587.50", "1004", "28% van het investeringsbedrag"},  // 1004.50, half to even
      {"71683", "20071", "28% van het investeringsbedrag"},
      {"71683.01", "20072", "vast bedrag €20.072"},
      {"132746.01", "20072", "€20.072 minus 7,56% van het deel boven €132.746"},
      {"398236", "1", "€20.072 minus 7,56% van het deel boven €132.746"},
      {"398236.01", "0", "geen aftrek (investering boven €398.236)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    auto r = rate_for_total(2026, *core::Decimal::parse(c.total));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kia_amount.to_string(), c.amount);
    EXPECT_EQ(r->rate_description, c.description);
    // The total has to come back as it was passed in, cents included; only the deduction is
    // rounded to whole euros.
    EXPECT_EQ(r->total_investment.to_string(), c.total);
  }
  // For 2025 the lookup must give no result at all, rather than fall back on the rates of 2026.
  EXPECT_FALSE(rate_for_total(2025, core::Decimal(5000)));
}

}  // namespace
}  // namespace korvanta::annual_report::kia
