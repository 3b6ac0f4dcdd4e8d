#include "periods/period_span.h"

#include <gtest/gtest.h>

#include "periods/period_generation.h"
#include "testing/database.h"

namespace korvanta::periods {
namespace {

using testing::CompanyDatabase;

std::string span_text(const core::Result<storage::PeriodSpan>& s) {
  return s ? s->first.to_string() + ".." + s->last.to_string() : "error: " + s.error().text();
}

TEST(PeriodSpan, StoredDatesHoldElseTheStartMonthGivesThePeriodsMonth) {
  CompanyDatabase db;
  db.exec("INSERT INTO settings (company_id, key, value) VALUES "
          "('acme', 'fiscal_year_start_month', '7')");
  // Without rows: figured from the start month, and nothing is made.
  EXPECT_EQ(span_text(storage::period_span(db.pool(), "acme", 2026, 5)), "2026-11-01..2026-11-30");
  EXPECT_EQ(span_text(storage::period_span(db.pool(), "acme", 2026, 8)), "2027-02-01..2027-02-28");
  EXPECT_EQ(span_text(storage::period_span(db.pool(), "acme", 2026, 12)), "2027-06-01..2027-06-30");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods"), 0);
  // A stored row holds over the setting: a year made by the calendar keeps its dates.
  db.exec("UPDATE settings SET value = '1' WHERE company_id = 'acme'");
  ASSERT_TRUE(storage::ensure_fiscal_periods(db.pool(), "acme", 2024));
  db.exec("UPDATE settings SET value = '7' WHERE company_id = 'acme'");
  EXPECT_EQ(span_text(storage::period_span(db.pool(), "acme", 2024, 12)), "2024-12-01..2024-12-31");
  for (std::uint8_t period : {0, 13})
    EXPECT_EQ(span_text(storage::period_span(db.pool(), "acme", 2026, period)),
              "error: Validation error: error.invalid_period|period=" + std::to_string(period));
}

}  // namespace
}  // namespace korvanta::periods
