/*
 * Checks the worksheet arithmetic without a database: hand-made lines go into WorksheetTotals, the
 * built-in mapping turns the totals into boxes, and the boxes are compared as exact decimal text.
 * Margin revenue per article and the cutting of ICP amounts are tested as tables of cases.
 */
#include "vat/worksheet.h"

#include <gtest/gtest.h>

#include "vat/icp.h"
#include "vat/margin_vat.h"

namespace korvanta::vat {
namespace {

TEST(WorksheetTotals, ASumOutsideTheDecimalRangeIsRefused) {
  // 2^96 - 1: one such amount fits a total, two of the same sign do not.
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
  // Each account has its own total, so both adds pass; the overflow shows only when the mapping
  // sums the two accounts into 1a.
  ASSERT_TRUE(two.add({"80002", "Credit", max, false}));
  ASSERT_TRUE(two.add({"80012", "Credit", max, false}));
  auto refused = two.worksheet(default_ob_mapping(), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind_name(), "Validation");
}

TEST(WorksheetTotals, AnUnreadableAmountCountsNothing) {
  WorksheetTotals t;
  // The comma makes the text unreadable: it adds 0, and add still returns true.
  ASSERT_TRUE(t.add({"80002", "Credit", "12,50", false}));
  ASSERT_TRUE(t.add({"80002", "Credit", "1.5", false}));
  auto w = t.worksheet(default_ob_mapping(), false);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->r1a_rev.to_string(), "1.5");
}

TEST(MarginRevenue, IsTheMarginWithoutVatPerArticle) {
  struct Case {
    const char *purchase, *sale, *revenue;
  };
  // 395.00 - 150.00 = 245.00 margin, of which 245 * 21 / 121 = 42.52 is VAT and 202.48 revenue. A
  // sale at a loss gives 0, not a negative revenue.
  for (const auto& c : {Case{"150.00", "395.00", "202.48"}, Case{"45.00", "120.00", "61.98"},
                        Case{"300.00", "500.00", "165.29"}, Case{"80.00", "60.00", "0"},
                        Case{"100.00", "100.00", "0"},
                        // Revenue and VAT (0.03) add up to the margin, whatever its decimals.
                        Case{"0", "0.15125", "0.12125"}}) {
    auto r = margin_revenue(*core::Decimal::parse(c.purchase), *core::Decimal::parse(c.sale));
    ASSERT_TRUE(r) << c.sale;
    EXPECT_EQ(r->to_string(), c.revenue) << c.purchase << " " << c.sale;
  }
}

TEST(WorksheetTotals, AMarginSaleCountsItsVatButNotItsRevenueLine) {
  WorksheetTotals t;
  // The margin sale (booking 7): 395.00 less 42.52 VAT on the revenue account of 1a.
  ASSERT_TRUE(t.add({"80002", "Credit", "352.48", false, 7, true}));
  ASSERT_TRUE(t.add({"15020", "Credit", "42.52", false, 7, true}));
  // An ordinary sale beside it.
  ASSERT_TRUE(t.add({"80002", "Credit", "100.00", false, 8, false}));
  ASSERT_TRUE(t.add({"15020", "Credit", "21.00", false, 8, false}));
  // The 352.48 line stays out of the revenue box, so 1a is 100.00 + 202.48; both VAT lines count,
  // 42.52 + 21.00.
  auto w = t.worksheet(default_ob_mapping(), false, *core::Decimal::parse("202.48"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->r1a_rev.to_string(), "302.48");
  EXPECT_EQ(w->r1a_vat.to_string(), "63.52");
  EXPECT_EQ(w->r5g.to_string(), "63.52");
}

TEST(IcpAmountText, CutsToTwoDecimals) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Digits are dropped toward zero, not rounded, and the sign survives: -0.004 reads -0.00.
  for (auto c : {Case{"10.129", "10.12"}, Case{"-0.555", "-0.55"}, Case{"5", "5.00"},
                 Case{"1234.5", "1234.50"}, Case{"0.004", "0.00"}, Case{"-0.004", "-0.00"},
                 Case{"-250", "-250.00"}})
    EXPECT_EQ(amount_text(*core::Decimal::parse(c.in)), c.out) << c.in;
}

}  // namespace
}  // namespace korvanta::vat
