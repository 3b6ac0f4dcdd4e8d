#include "periods/closed_check.h"

#include <gtest/gtest.h>

#include <string>

#include "periods/fiscal_period_repository.h"
#include "periods/period_generation.h"
#include "testing/database.h"

namespace korvanta::periods {
namespace {

// The SQL condition says of every period what require_open_period says of it: each year of
// acme is in another state, and other's closed year closes nothing of acme's.
TEST(OpenPeriodCondition, AgreesWithTheWritersCheck) {
  testing::CompanyDatabase db;
  auto& pool = db.pool();
  const auto closed_by_close = [&](std::string_view company, std::int32_t year) {
    db.exec(
        "INSERT INTO closed_years (company_id, fiscal_year, closing_transaction_id) VALUES (?1, "
        "?2, 1)",
        {company, year});
  };
  closed_by_close("acme", 2023);  // without periods
  closed_by_close("other", 2024);
  ASSERT_TRUE(storage::ensure_fiscal_periods(pool, "acme", 2025));
  ASSERT_TRUE(storage::close_period(pool, "acme", 2025, 3));
  ASSERT_TRUE(storage::ensure_fiscal_periods(pool, "acme", 2026));
  ASSERT_TRUE(storage::close_fiscal_year(pool, "acme", 2026));
  ASSERT_TRUE(storage::ensure_fiscal_periods(pool, "acme", 2027));
  closed_by_close("acme", 2027);  // its periods open

  const std::string probe =
      "SELECT " + storage::open_period_condition("b") +
      " FROM (SELECT 'acme' AS company_id, ?1 AS fiscal_year, ?2 AS period_number) b";
  struct Case {
    std::int32_t year;
    std::uint8_t period;
    bool open;
  };
  const Case cases[] = {
      {2023, 5, false},  // closed by the close, no periods
      {2024, 5, true},   // no periods, no close: open
      {2025, 3, false},  // its own period closed
      {2025, 4, true},   // another period of the year
      {2025, 13, true},  // no row, in an open year
      {2026, 5, false},  // every period closed
      {2026, 13, false},
      {2027, 5, false},  // closed by the close, periods open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.period));
    EXPECT_EQ(storage::require_open_period(pool, "acme", c.year, c.period).has_value(), c.open);
    EXPECT_EQ(db.count(probe, {c.year, c.period}), c.open ? 1 : 0);
  }
}

}  // namespace
}  // namespace korvanta::periods
