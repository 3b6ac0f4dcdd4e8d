// The row declaration of VAT codes.
#include "vat/vat_code.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/rows.h"

namespace korvanta::vat {
namespace {

using testing::make_row;
using testing::null;
using testing::text;

TEST(VatRecords, RateIsReadFirstAndMustBeADecimal) {
  const testing::Columns row = {{"company_id", text("acme")},
                                    {"id", text("H")},
                                    {"description", text("Hoog")},
                                    {"rate", text("21")},
                                    {"to_pay_account_id", null},
                                    {"to_claim_account_id", text("1510")}};
  auto code = db::read_row<VatCode>(make_row(row));
  ASSERT_TRUE(code) << code.error().text();
  EXPECT_EQ(*code, (VatCode{"acme", "H", "Hoog", *core::Decimal::parse("21"), {}, "1510"}));

  // The rate goes before the other columns: a NULL id does not hide it.
  auto bad = db::read_row<VatCode>(make_row(
      testing::with(testing::with(row, "rate", text("abc")), "id", null)));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            fmt::format("Storage error: Invalid rate: {}", core::Decimal::parse("abc").error()));
}

}  // namespace
}  // namespace korvanta::vat
