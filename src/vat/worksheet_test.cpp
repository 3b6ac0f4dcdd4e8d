#include "vat/worksheet.h"

#include <gtest/gtest.h>

#include "vat/icp.h"

namespace korvanta::vat {
namespace {

TEST(WorksheetTotals, ASumOutsideTheDecimalRangeIsRefused) {
  const std::string max = "79228162514264337593543950335";
  WorksheetTotals one;
  ASSERT_TRUE(one.add({"80002", "Credit", max, false}));
  auto w = one.worksheet(default_ob_mapping(), false);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->r1a_rev.to_string(), max);
  // The same amount twice leaves the range: refused, not rounded.
  EXPECT_FALSE(one.add({"80002", "Credit", max, false}));
  // Two accounts of one box whose totals fit alone but not together.
  WorksheetTotals two;
  ASSERT_TRUE(two.add({"80002", "Credit", max, false}));
  ASSERT_TRUE(two.add({"80012", "Credit", max, false}));
  auto refused = two.worksheet(default_ob_mapping(), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind_name(), "Validation");
}

TEST(WorksheetTotals, AnUnreadableAmountCountsNothing) {
  WorksheetTotals t;
  ASSERT_TRUE(t.add({"80002", "Credit", "12,50", false}));
  ASSERT_TRUE(t.add({"80002", "Credit", "1.5", false}));
  auto w = t.worksheet(default_ob_mapping(), false);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->r1a_rev.to_string(), "1.5");
}

TEST(IcpAmountText, CutsToTwoDecimals) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : {Case{"10.129", "10.12"}, Case{"-0.555", "-0.55"}, Case{"5", "5.00"},
                 Case{"1234.5", "1234.50"}, Case{"0.004", "0.00"}, Case{"-0.004", "-0.00"},
                 Case{"-250", "-250.00"}})
    EXPECT_EQ(amount_text(*core::Decimal::parse(c.in)), c.out) << c.in;
}

}  // namespace
}  // namespace korvanta::vat
