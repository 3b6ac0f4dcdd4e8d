#include "closing/yearend.h"

#include <gtest/gtest.h>

#include <variant>

#include "periods/period_generation.h"
#include "testing/database.h"

namespace korvanta::closing {
namespace {

// A close whose closing booking cannot be written must fail as a whole rather than close the
// periods with no closing booking.
TEST(YearEndClose, WhenTheClosingBookingCannotBeWrittenNothingIsClosed) {
  testing::CompanyDatabase db;
  ASSERT_TRUE(periods::storage::ensure_fiscal_periods(db.pool(), "acme", 2024));
  db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('acme', '99998', 'Resultaat', 'Balance'), ('acme', '99997', 'Eigen vermogen', "
          "'Balance')");
  db.exec("CREATE TRIGGER refuse_bookings BEFORE INSERT ON transactions "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  auto closed = close_year(db.pool(), "acme", 2024, YearEndCloseQuery{}, std::nullopt);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(std::holds_alternative<core::DomainError::Storage>(closed.error().variant()))
      << closed.error().debug();
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2025"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM audit_log"), 0);
}

}  // namespace
}  // namespace korvanta::closing
