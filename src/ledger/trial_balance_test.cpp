// The trial balance as the financial reports answer it: members in their order, amounts as
// exact decimal texts that keep their scale.
#include <gtest/gtest.h>

#include "json/json.h"
#include "ledger/ledger_records.h"

namespace korvanta::ledger {
namespace {

core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

TEST(TrialBalanceWriter, WritesMembersInOrderAndAmountsAsExactTexts) {
  const core::Decimal debit = *dec("100.00").checked_add(dec("25.5"));
  TrialBalance tb{"acme",
                  "2025-12-31",
                  {{"1000", "Kas", AccountType::Balance, debit, dec("0"), *debit.checked_sub(dec("0"))},
                   {"8000", "Omzet", AccountType::ProfitLoss, dec("0"), dec("125.50"),
                    *dec("0").checked_sub(dec("125.50"))}},
                  debit,
                  dec("125.50")};
  EXPECT_EQ(json::to_text(tb),
            R"({"company_id":"acme","date":"2025-12-31","lines":[)"
            R"({"account_id":"1000","description":"Kas","account_type":"Balance","debit":"125.50","credit":"0","balance":"125.50"},)"
            R"({"account_id":"8000","description":"Omzet","account_type":"ProfitLoss","debit":"0","credit":"125.50","balance":"-125.50"}],)"
            R"("total_debit":"125.50","total_credit":"125.50"})");
}

}  // namespace
}  // namespace korvanta::ledger
