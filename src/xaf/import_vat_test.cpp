// The VAT return boxes an audit file's accounts are given, and the rates of its codes, from
// what its lines say.

#include <gtest/gtest.h>

#include "xaf/import_vat.h"

namespace korvanta::xaf {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid decimal. It serves for
// amounts as well as percentages.
core::Decimal percent(const char* text) { return *core::Decimal::parse(text); }

// An entry that stops after the percentage has amount zero, and the matching of lines to pay with
// lines to claim skips zero amounts. Such cases can show a reverse charge only through a code
// whose two accounts both occur in the booking.
struct Booked {
  std::string account;
  std::optional<std::string> code;
  std::optional<std::string> perc;
  std::string amount = "0";
  char side = 'D';
};

// A file of the given accounts and codes, one booking per list, one line per booked entry.
XafImportData vat_books(const std::vector<XafImportAccount>& accounts,
                        const std::vector<XafImportVatCode>& codes,
                        const std::vector<std::vector<Booked>>& bookings) {
  XafImportData d;
  d.ledger_accounts = accounts;
  d.vat_codes = codes;
  // Each inner list becomes a transaction of its own. The grouping matters, because reverse
  // charges are recognised within one booking and never across two.
  for (const auto& lines : bookings) {
    XafImportTransaction t;
    for (const auto& b : lines) {
      XafImportLine l;
      l.account_id = b.account;
      // A percentage without a code is dropped. A code without a percentage still counts as a use
      // of that code, but adds nothing to its rate.
      if (b.code)
        l.vat.push_back({*b.code, b.perc ? std::optional(percent(b.perc->c_str())) : std::nullopt});
      // The sign is kept: a debit of -42.00 counts as standing on the credit side when reverse
      // charges are matched.
      l.amount = percent(b.amount.c_str());
      l.debit_credit = b.side == 'D' ? journal::DebitCredit::Debit : journal::DebitCredit::Credit;
      t.lines.push_back(l);
    }
    d.transactions.push_back(t);
  }
  return d;
}
// All lines land in a single booking, so a code whose account to pay and account to claim both
// appear in the list counts as reverse-charged. Use vat_books when lines must not be seen
// together.
XafImportData vat_file(const std::vector<XafImportAccount>& accounts,
                       const std::vector<XafImportVatCode>& codes, const std::vector<Booked>& lines) {
  return vat_books(accounts, codes, {lines});
}

// The id matters as much as the type: one that starts with 8 is taken as revenue, any other as a
// cost account.
XafImportAccount pl_account(const char* id, const char* name) {
  return {id, name, std::nullopt, std::nullopt, ledger::AccountType::ProfitLoss};
}
// The name decides the box mainly when no code names the account, so the wording in the cases is
// part of the input.
XafImportAccount balance_account(const char* id, const char* name) {
  return {id, name, std::nullopt, std::nullopt, ledger::AccountType::Balance};
}

// The cases reach a box by different routes: the code's accounts and rate, the amounts of a
// booking, or the names alone. Where the first case books no amounts, its code V has both 1600 and
// 1610 in the booking, which makes it a reverse charge, and "EU" in the code's name places it in
// 4b.
TEST(XafImportVat, BoxesOfAFilesAccounts) {
  struct Case {
    std::string name;
    XafImportData data;
    // The order counts in the comparison. Keys stand in the order in which they first get an
    // account: profit and loss accounts come first, then balance accounts, each in ledger order.
    vat::ObMapping expected;
  };
  // In the credited case, -200.00 and -42.00 on debit count as credit and 42.00 on debit stays
  // debit, so the two VAT lines face each other and the cost line stands on the claim's side. With
  // two cost lines, 21 % of 460.00 is 96.60 and matches, while 21 % of 100.00 is 21.00 and drops
  // out. For 4540, two ordinary coded lines outnumber one reverse-charged line, so it is not
  // treated as reverse-charged and gets no box.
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
      // Books that keep no reverse-charge code: the export names the input VAT's code on the
      // cost line, and the booking (to pay and to claim alike beside it) tells what it is.
      {"a reverse charge told by its booking, whatever code the cost line names",
       vat_file({pl_account("40070", "Inkoop diensten buiten EU"),
                 balance_account("15200", "BTW voorbelasting hoog"),
                 balance_account("15640", "BTW verlegd buiten EU"), balance_account("16000", "Crediteuren")},
                {{"21in", "Voorbelasting hoog", {}, "15200"}},
                {{"40070", "21in", "21", "460.00", 'D'}, {"15200", {}, {}, "96.60", 'D'},
                 {"15640", {}, {}, "96.60", 'C'}, {"16000", {}, {}, "460.00", 'C'}}),
       {{"r4a_revenue", {"40070"}}, {"r5b_vat", {"15200"}}, {"r4a_vat", {"15640"}}}},
      {"a credited reverse charge, negative amounts, no codes at all: the account to pay places it",
       vat_file({pl_account("4600", "Software"), balance_account("1520", "BTW voorbelasting"),
                 balance_account("1630", "BTW verlegd EU"), balance_account("1600", "Crediteuren")},
                {},
                {{"4600", {}, {}, "-200.00", 'D'}, {"1520", {}, {}, "-42.00", 'D'},
                 {"1630", {}, {}, "42.00", 'D'}, {"1600", {}, {}, "200.00", 'D'}}),
       {{"r4b_revenue", {"4600"}}, {"r5b_vat", {"1520"}}, {"r4b_vat", {"1630"}}}},
      {"of two cost lines beside the claims, the one whose rate gives the reverse-charged VAT",
       vat_file({pl_account("40070", "Inkoop diensten buiten EU"), pl_account("45100", "Telefoon buiten kantoor"),
                 balance_account("15200", "BTW voorbelasting hoog"),
                 balance_account("15640", "BTW verlegd buiten EU"), balance_account("16000", "Crediteuren")},
                {{"21in", "Voorbelasting hoog", {}, "15200"}},
                {{"45100", "21in", "21", "100.00", 'D'}, {"40070", "21in", "21", "460.00", 'D'},
                 {"15200", {}, {}, "21.00", 'D'}, {"15200", {}, {}, "96.60", 'D'},
                 {"15640", {}, {}, "96.60", 'C'}, {"16000", {}, {}, "581.00", 'C'}}),
       {{"r4a_revenue", {"40070"}}, {"r5b_vat", {"15200"}}, {"r4a_vat", {"15640"}}}},
      {"a purchase whose creditor line equals its VAT is no reverse charge",
       vat_file({pl_account("4000", "Inkoop buiten EU import"), balance_account("1520", "BTW voorbelasting"),
                 balance_account("1600", "Crediteuren")},
                {{"21in", "Voorbelasting", {}, "1520"}},
                {{"4000", "21in", "21", "100.00", 'D'}, {"1520", {}, {}, "21.00", 'D'},
                 {"1600", {}, {}, "100.00", 'C'}, {"1600", {}, {}, "21.00", 'C'}}),
       {{"r5b_vat", {"1520"}}}},
      {"a domestic reverse charge on the sales VAT account leaves that account in 1a",
       vat_books({pl_account("8000", "Omzet"), pl_account("4760", "Inhuur onderaannemer"),
                  balance_account("1500", "BTW af te dragen hoog"), balance_account("1520", "BTW voorbelasting"),
                  balance_account("1300", "Debiteuren"), balance_account("1600", "Crediteuren")},
                 {{"21uit", "BTW hoog", "1500", {}}, {"21in", "Voorbelasting", {}, "1520"}},
                 {{{"1300", {}, {}, "1210.00", 'D'}, {"8000", "21uit", "21", "1000.00", 'C'},
                   {"1500", {}, {}, "210.00", 'C'}},
                  {{"4760", "21in", "21", "500.00", 'D'}, {"1520", {}, {}, "105.00", 'D'},
                   {"1500", {}, {}, "105.00", 'C'}, {"1600", {}, {}, "500.00", 'C'}}}),
       {{"r1a_revenue", {"8000"}}, {"r1a_vat", {"1500"}}, {"r5b_vat", {"1520"}}}},
      {"an account mostly bought with input VAT stays without a box",
       vat_books({pl_account("4540", "Hosting"), balance_account("1520", "BTW voorbelasting"),
                  balance_account("1640", "BTW verlegd buiten EU"), balance_account("1600", "Crediteuren")},
                 {{"21in", "Voorbelasting", {}, "1520"}},
                 {{{"4540", "21in", "21", "100.00", 'D'}, {"1520", {}, {}, "21.00", 'D'},
                   {"1600", {}, {}, "121.00", 'C'}},
                  {{"4540", "21in", "21", "50.00", 'D'}, {"1520", {}, {}, "10.50", 'D'},
                   {"1600", {}, {}, "60.50", 'C'}},
                  {{"4540", "21in", "21", "10.00", 'D'}, {"1520", {}, {}, "2.10", 'D'},
                   {"1640", {}, {}, "2.10", 'C'}, {"1600", {}, {}, "10.00", 'C'}}}),
       {{"r5b_vat", {"1520"}}, {"r4a_vat", {"1640"}}}},
      {"a code that no line gives a rate feeds no box",
       vat_file({pl_account("8100", "Omzet"), balance_account("1500", "Af te dragen")}, {{"H", "Hoog", "1500", {}}},
            {{"8100", "H", {}}}),
       {}},
      {"an unused code of both sides whose account to pay is named as a reverse charge",
       vat_file({balance_account("1520", "BTW voorbelasting"),
                 balance_account("1640", "BTW verlegd buiten EU")},
                {{"verlegd", "BTW verlegd (21 %)", "1640", "1520"}}, {}),
       {{"r5b_vat", {"1520"}}, {"r4a_vat", {"1640"}}}},
      {"an unused sales code takes the box of the rate its description ends in",
       vat_file({balance_account("1500", "Af te dragen")}, {{"L", "Laag (9 %)", "1500", {}}}, {}),
       {{"r1b_vat", {"1500"}}}},
  };
  for (const auto& k : cases) {
    // The usage must come from the same data as the mapping, since codes and accounts are looked
    // up in it by their ids.
    const VatUsage usage(k.data);
    EXPECT_EQ(derived_vat_mapping(k.data, usage), k.expected) << k.name;
  }
  // No code is declared here, so the rate can come only from the lines: 6 is counted twice and 21
  // once, which makes 6 the answer.
  const auto low = vat_file({}, {}, {{"8100", "L", "6"}, {"8100", "L", "6"}, {"8100", "L", "21"}});
  EXPECT_EQ(VatUsage(low).rate("L"), percent("6"));
  // X is on no line and has no description to fall back on, so there is no rate rather than zero.
  EXPECT_EQ(VatUsage(low).rate("X"), std::nullopt);
}

// A file of our own export states its boxes: the box codes' lists and the lines that name them,
// whatever the names and other codes would derive.
TEST(XafImportVat, TheBoxesAFileStates) {
  // Accounts 8800 and 8020 are not in the ledger list, yet both are expected: stated boxes are
  // taken without checking the ledger. The line on 8010 names "hoog", which is no box code, so
  // that account comes from the description alone.
  auto data = vat_file({pl_account("8000", "Omzet export"), pl_account("8010", "Omzet"),
                        balance_account("1500", "BTW af te dragen hoog")},
                       {{"hoog", "BTW hoog (21 %)", "1500", {}},
                        {"rubriek:r1a_revenue", "1a (0 %); rekeningen: 8010, 8800", {}, {}},
                        {"rubriek:r1a_vat", "1a; rekeningen: 1500", {}, {}},
                        {"rubriek:exempt_revenue", "Vrijgesteld (0 %)", {}, {}},
                        {"rubriek:no_such_box", "Niets; rekeningen: 8010", {}, {}}},
                       {{"8000", "rubriek:exempt_revenue", "0"}, {"8010", "hoog", "21"},
                        {"8020", "rubriek:r1a_revenue", "0"}});
  // Accounts listed in descriptions come before those found on lines, hence 8020 after 8800. The
  // exempt code lists none and gets 8000 from its line; the unknown box is left out.
  const vat::ObMapping expected = {{"r1a_revenue", {"8010", "8800", "8020"}},
                                   {"r1a_vat", {"1500"}},
                                   {"exempt_revenue", {"8000"}}};
  // The test holds whether or not the catalogue knows exempt_revenue. Without it the last entry is
  // cut off, so that entry must stay last in the expected list.
  EXPECT_EQ(stated_vat_mapping(data), vat::is_ob_key("exempt_revenue")
                                          ? expected
                                          : vat::ObMapping(expected.begin(), expected.end() - 1));
  // One stated box is enough to set derivation aside for the whole file, so the name "Omzet
  // export" has no say over 8000.
  EXPECT_EQ(vat_mapping(data, VatUsage(data)), stated_vat_mapping(data));
  // A file without them: derived as ever.
  data.vat_codes.resize(1);
  // Only "hoog" is left among the codes. The lines still name the box codes, but those count only
  // when the file also declares them, so nothing is stated.
  EXPECT_EQ(stated_vat_mapping(data), vat::ObMapping{});
}

}  // namespace
}  // namespace korvanta::xaf
