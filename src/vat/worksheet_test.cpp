#include "vat/worksheet.h"

#include <gtest/gtest.h>

#include "vat/icp.h"

namespace korvanta::vat {
namespace {

TEST(Worksheet, ASumOutsideTheDecimalRangeIsRefused) {
  const std::string max = "79228162514264337593543950335";
  auto w = compute_worksheet(default_ob_mapping(), false,
                             {{"80002", "Credit", max, 0}, {"80002", "Credit", max, 0}});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind_name(), "Validation");
  // One of them alone is a sum like any other.
  auto one = compute_worksheet(default_ob_mapping(), false, {{"80002", "Credit", max, 0}});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->r1a_rev.to_string(), max);
}

TEST(Worksheet, AnUnreadableAmountCountsNothing) {
  auto w = compute_worksheet(default_ob_mapping(), false,
                             {{"80002", "Credit", "12,50", 0}, {"80002", "Credit", "1.5", 0}});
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
