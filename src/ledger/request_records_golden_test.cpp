// Golden rows of the request records of this area: their declarations and array forms.

#include "ledger/account_records.h"
#include "testing/record_golden.h"

namespace korvanta::ledger {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// One line per record: its name and member count, then each member in declaration order with its
// kind and presence. Moving a member changes this text and also the position at which the array
// form expects it.
const DescriptionRow kGoldenDescriptions[] = {
    {"LedgerAccount", ::korvanta::json::describe<ledger::LedgerAccount>,
     "LedgerAccount 6 | company_id s req | id s req | description s req"
     " | account_type <AccountType> req | category s tail | rgs_code s tail"},
};

// The expected object holds the first four values of the array and null for category and rgs_code,
// the two members that the description marks as tail.
const ArrayRow kGoldenArrays[] = {
    {"LedgerAccount", read_as<ledger::LedgerAccount>,
     R"(["acme","8000","Omzet","ProfitLoss","omzet","WOmzArt"])", 4, 3,
     R"({"company_id":"acme","id":"8000","description":"Omzet","account_type":"ProfitLoss",)"
     R"("category":null,"rgs_code":null})"},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(LedgerRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::ledger
