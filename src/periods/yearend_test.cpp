#include "periods/yearend.h"

#include <gtest/gtest.h>

#include <variant>

#include "periods/generated_bookings.h"
#include "periods/period_generation.h"
#include "testing/database.h"

namespace korvanta::periods {
namespace {

// The close writes its bookings through the store app/ registers; without one it must fail as a
// whole rather than close the periods with no closing booking.
TEST(YearEndClose, WithoutABookingStoreNothingIsClosed) {
  testing::CompanyDatabase db;
  register_booking_store({});
  ASSERT_TRUE(storage::ensure_fiscal_periods(db.pool(), "acme", 2024));

  auto closed = close_year(db.pool(), "acme", 2024, YearEndCloseQuery{}, std::nullopt);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(std::holds_alternative<core::DomainError::Internal>(closed.error().variant()))
      << closed.error().debug();
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2025"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM audit_log"), 0);
}

}  // namespace
}  // namespace korvanta::periods
