// The row declaration of ledger accounts.
#include "ledger/ledger_account.h"

#include <gtest/gtest.h>

#include "testing/rows.h"

namespace korvanta::ledger {
namespace {

using testing::make_row;
using testing::text;

// The smallest row that can be read: just the required columns. The tests add the optional ones or
// replace a value on a copy.
const testing::Columns kAccount = {{"company_id", text("acme")},
                                       {"id", text("1000")},
                                       {"description", text("Kas")},
                                       {"account_type", text("Balance")}};

// A row without the two optional columns must still read, with both fields empty.
TEST(LedgerRecords, AccountFromBeforeCategoryAndRgsCodeExisted) {
  auto a = db::read_row<LedgerAccount>(make_row(kAccount));
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(*a, (LedgerAccount{"acme", "1000", "Kas", AccountType::Balance, {}, {}}));

  // The number in rgs_code must not refuse the row; only that field is dropped, and category
  // beside it is kept.
  auto tagged = db::read_row<LedgerAccount>(
      make_row(testing::with(testing::with(kAccount, "category", text("Liquide middelen")),
                                 "rgs_code", testing::num(4))));
  ASSERT_TRUE(tagged) << tagged.error().text();
  EXPECT_EQ(tagged->category, "Liquide middelen");
  EXPECT_FALSE(tagged->rgs_code);  // not a text: read as absent
}

// The texts are matched with case, so "balance" is unknown. On a full row an unknown type is an
// error that names the stored text, not a fallback to the default Balance.
TEST(LedgerRecords, AccountTypeOutsideTheEnumerationIsRefused) {
  EXPECT_EQ(db::to_text(AccountType::ProfitLoss), "ProfitLoss");
  EXPECT_FALSE(db::from_text<AccountType>("balance"));
  auto a = db::read_row<LedgerAccount>(
      make_row(testing::with(kAccount, "account_type", text("Asset"))));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().text(), "Storage error: Unknown account type in DB: Asset");
}

}  // namespace
}  // namespace korvanta::ledger
