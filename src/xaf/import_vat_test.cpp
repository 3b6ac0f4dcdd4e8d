// The VAT return boxes an audit file's accounts are given, and the rates of its codes, from
// what its lines say.

#include <gtest/gtest.h>

#include "xaf/import_vat.h"

namespace korvanta::xaf {
namespace {

core::Decimal percent(const char* text) { return *core::Decimal::parse(text); }

struct Booked {
  std::string account;
  std::optional<std::string> code;
  std::optional<std::string> perc;
};

// A file of the given accounts and codes, one line per booked entry.
XafImportData vat_file(const std::vector<XafImportAccount>& accounts,
                   const std::vector<XafImportVatCode>& codes, const std::vector<Booked>& lines) {
  XafImportData d;
  d.ledger_accounts = accounts;
  d.vat_codes = codes;
  XafImportTransaction t;
  for (const auto& b : lines) {
    XafImportLine l;
    l.account_id = b.account;
    if (b.code)
      l.vat.push_back({*b.code, b.perc ? std::optional(percent(b.perc->c_str())) : std::nullopt});
    t.lines.push_back(l);
  }
  d.transactions.push_back(t);
  return d;
}

XafImportAccount pl_account(const char* id, const char* name) {
  return {id, name, std::nullopt, std::nullopt, ledger::AccountType::ProfitLoss};
}
XafImportAccount balance_account(const char* id, const char* name) {
  return {id, name, std::nullopt, std::nullopt, ledger::AccountType::Balance};
}

TEST(XafImportVat, BoxesOfAFilesAccounts) {
  struct Case {
    std::string name;
    XafImportData data;
    vat::ObMapping expected;
  };
  const std::vector<Case> cases = {
      {"a reverse charge from within the EU, placed by the code's name",
       vat_file({pl_account("4600", "Inkoop software"), balance_account("1600", "Te betalen verlegd"),
             balance_account("1610", "Te vorderen")},
            {{"V", "Verlegd EU", "1600", "1610"}}, {{"4600", "V", "21"}, {"1600", {}, {}}, {"1610", {}, {}}}),
       {{"r4b_revenue", {"4600"}}, {"r4b_vat", {"1600"}}, {"r5b_vat", {"1610"}}}},
      {"a reverse charge within the country",
       vat_file({pl_account("4700", "Onderaanneming"), balance_account("1600", "Verlegd"), balance_account("1610", "Vorderen")},
            {{"V", "Verlegd", "1600", "1610"}}, {{"4700", "V", "21"}, {"1600", {}, {}}, {"1610", {}, {}}}),
       {{"r2a_vat", {"1600"}}, {"r5b_vat", {"1610"}}}},
      {"sales at a former low rate; the code's percentage decides, not its name",
       vat_file({pl_account("8100", "Omzet"), balance_account("1500", "Af te dragen")}, {{"L", "Hoog", "1500", {}}},
            {{"8100", "L", "6"}, {"8100", "L", "6"}, {"8100", "L", "21"}}),
       {{"r1b_revenue", {"8100"}}, {"r1b_vat", {"1500"}}}},
      {"revenue without codes: only a name that puts the customer abroad",
       vat_file({pl_account("8200", "Omzet binnenland"), pl_account("8300", "Omzet export")}, {},
            {{"8200", {}, {}}, {"8300", {}, {}}}),
       {{"r3a_revenue", {"8300"}}}},
      {"a code of both sides: sales VAT to pay on revenue, input VAT to claim on costs",
       vat_file({pl_account("8000", "Omzet"), pl_account("4000", "Inkoop"),
                 balance_account("1500", "Af te dragen"), balance_account("1510", "Te vorderen")},
                {{"H", "BTW hoog", "1500", "1510"}},
                {{"8000", "H", "21"}, {"1500", {}, {}}, {"4000", "H", "21"}, {"8000", "H", "21"}}),
       {{"r1a_revenue", {"8000"}}, {"r1a_vat", {"1500"}}, {"r5b_vat", {"1510"}}}},
      {"a code that no line gives a rate feeds no box",
       vat_file({pl_account("8100", "Omzet"), balance_account("1500", "Af te dragen")}, {{"H", "Hoog", "1500", {}}},
            {{"8100", "H", {}}}),
       {}},
  };
  for (const auto& k : cases) {
    const VatUsage usage(k.data);
    EXPECT_EQ(derived_vat_mapping(k.data, usage), k.expected) << k.name;
  }
  const auto low = vat_file({}, {}, {{"8100", "L", "6"}, {"8100", "L", "6"}, {"8100", "L", "21"}});
  EXPECT_EQ(VatUsage(low).rate("L"), percent("6"));
  EXPECT_EQ(VatUsage(low).rate("X"), std::nullopt);
}

}  // namespace
}  // namespace korvanta::xaf
