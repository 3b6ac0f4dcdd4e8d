// The VAT an audit file's lines carry: only what their booking's VAT accounts explain, else the
// 0 % code of their box; and the codes the file declares for the company's codes and boxes.

#include "xaf/export_vat.h"

#include <gtest/gtest.h>

#include "vat/vat_code.h"
#include "xaf/vat_texts.h"

namespace korvanta::xaf {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid number with a decimal
// point.
core::Decimal export_dec(const char* text) { return *core::Decimal::parse(text); }

struct ExportLine {
  std::string account, amount;
  // Debit unless a case says otherwise; export_booking books any letter other than 'D' as credit.
  char side = 'D';
};

// One booking of the given lines; accounts from 4 up are profit and loss.
XafExport export_booking(const std::vector<ExportLine>& lines) {
  XafExport x;
  XafExportTransaction t;
  for (const auto& b : lines) {
    XafExportLine l;
    l.accID = b.account;
    l.amnt = export_dec(b.amount.c_str());
    l.amntTp = b.side == 'D' ? journal::DebitCredit::Debit : journal::DebitCredit::Credit;
    t.trLine.push_back(l);
    // Only the first character decides: "1501" and "0350" become balance accounts, "4007" and
    // "8000" profit and loss. This matters because only a profit-and-loss line can fall back to
    // the 0 % code of its box.
    const bool pl = b.account[0] >= '4';
    // An account used by several lines enters the ledger once; the assigner needs every booked
    // account to be in it.
    if (std::none_of(x.generalLedger.begin(), x.generalLedger.end(),
                     [&](const auto& a) { return a.accID == b.account; }))
      x.generalLedger.push_back(
          {b.account, b.account,
           pl ? ledger::AccountType::ProfitLoss : ledger::AccountType::Balance});
  }
  // carried_vat reads just the first booking of the first journal, so the whole case must sit
  // there.
  x.journals.push_back({"M", "Memo", journal::JournalType::Memorial, {t}});
  return x;
}

// An empty `pay` or `claim` means the code has no such VAT account; with neither, as for "nul", no
// VAT line of a booking can point to it.
vat::VatCode company_code(const char* id, const char* rate, std::optional<std::string> pay,
                          std::optional<std::string> claim) {
  return {"c", id, std::string("BTW ") + id, export_dec(rate), std::move(pay), std::move(claim)};
}

// Each line's codes with their VAT, "code amount" joined by blanks, one text per line.
std::vector<std::string> carried_vat(const XafExport& x) {
  // A line without a code yields an empty text, which keeps the result aligned with the booking's
  // lines.
  std::vector<std::string> out;
  for (const auto& l : x.journals[0].transactions[0].trLine) {
    std::string s;
    for (const auto& v : l.vat)
      s += (s.empty() ? "" : " ") + v.vatID + " " + written_amount(v.vatAmnt).to_string();
    out.push_back(s);
  }
  return out;
}

TEST(XafExportVat, ALineCarriesOnlyTheVatItsBookingExplains) {
  // "hoog" and "verlegd" share rate 21 and claim account 1520, so only a line on 1564 tells a
  // reverse charge from plain input VAT.
  const std::vector<vat::VatCode> codes = {
      company_code("hoog", "21", "1501", "1520"), company_code("laag", "9", "1502", {}),
      company_code("verlegd", "21", "1564", "1520"), company_code("nul", "0", {}, {})};
  // 8020 lies in two boxes, while 8420, 8500, 4007 and 4510 lie in none and stay empty unless VAT
  // explains them. 1501 is mapped too, but as a balance account it gets no box code.
  const vat::ObMapping mapping = {{"r1a_revenue", {"8000", "8080"}},
                                  {"r1e_revenue", {"8020"}},
                                  {"r3a_revenue", {"8020"}},
                                  {"r1a_vat", {"1501"}}};
  struct Case {
    std::string name;
    std::vector<ExportLine> lines;
    std::vector<std::string> expected;
  };
  // In the book profit case 12000.00 at 21 % would be exactly 2520.00, but 10500.00 of it is on
  // balance account 0350, and 1500.00 alone gives 315.00. In the reverse charge, 1520 holds 31.50:
  // 21.00 over the 100.00 that 1564 also explains, and 10.50 over the remaining 50.00. In the last
  // case 21 % of 100.00 is 21.00, too far from the booked 30.00.
  const std::vector<Case> cases = {
      {"a sale at one rate",
       {{"1300", "121.00"}, {"8000", "100.00", 'C'}, {"1501", "21.00", 'C'}},
       {"", "hoog 21.00", ""}},
      {"a book profit beside the VAT of a sale price carries none",
       {{"1300", "14520.00"},
        {"1501", "2520.00", 'C'},
        {"0350", "10500.00", 'C'},
        {"8420", "1500.00", 'C'}},
       {"", "", "", ""}},
      {"two lines of one rate share the VAT, the rounding on the larger",
       {{"1300", "121.06"}, {"8000", "66.67", 'C'}, {"8500", "33.38", 'C'}, {"1501", "21.01", 'C'}},
       {"", "hoog 14.00", "hoog 7.01", ""}},
      {"an invoice at both rates: each line the code whose VAT it explains",
       {{"1300", "1755.00"},
        {"8000", "1000.00", 'C'},
        {"8500", "500.00", 'C'},
        {"1501", "210.00", 'C'},
        {"1502", "45.00", 'C'}},
       {"", "hoog 210.00", "laag 45.00", "", ""}},
      {"a reverse charge takes its cost line before the plain input VAT",
       {{"4007", "100.00"},
        {"4510", "50.00"},
        {"1520", "31.50"},
        {"1564", "21.00", 'C'},
        {"1600", "160.50", 'C'}},
       {"verlegd 21.00", "hoog 10.50", "", "", ""}},
      {"a payment discount on an account of 1a lowers the VAT and names the code",
       {{"8080", "200.00"}, {"1501", "42.00"}, {"1300", "242.00", 'C'}},
       {"hoog 42.00", "", ""}},
      {"revenue without VAT names the 0 % code of each of its boxes",
       {{"1300", "500.00"}, {"8020", "500.00", 'C'}},
       {"", "rubriek:r1e_revenue 0.00 rubriek:r3a_revenue 0.00"}},
      {"VAT that no rate explains is written nowhere, the box still is",
       {{"1300", "130.00"}, {"8000", "100.00", 'C'}, {"1501", "30.00", 'C'}},
       {"", "rubriek:r1a_revenue 0.00", ""}},
  };
  for (const auto& c : cases) {
    auto x = export_booking(c.lines);
    assign_vat(x, codes, mapping);
    EXPECT_EQ(carried_vat(x), c.expected) << c.name;
  }
}

TEST(XafExportVat, TheFileDeclaresTheCompanysCodesWithTheirRatesAndEveryBox) {
  // The booking touches no VAT account; codes are declared whether or not a line carries them.
  auto x = export_booking({{"1300", "10.00"}, {"8000", "10.00", 'C'}});
  assign_vat(
      x,
      {company_code("hoog", "21", "1501", {}), company_code("rubriek:r1e_revenue", "0", {}, {}),
       company_code("laag", "5.5", {}, {})},
      {{"r1a_revenue", {"8000", "8010"}},
       {"r1a_vat", {"1501"}},
       {"r1e_revenue", {"8020"}},
       {"an unknown key far too long for a code", {"8030"}}});
  std::vector<std::string> declared;
  for (const auto& v : x.vatCodes) declared.push_back(v.vatID + " | " + v.vatDesc);
  // The company's codes come before the boxes. The key too long for a code id is not declared at
  // all, and rate 5.5 is written with a decimal comma.
  EXPECT_EQ(declared,
            (std::vector<std::string>{
                "hoog | BTW hoog (21 %)",
                // The company's own code of that id stands for the box: declared once.
                "rubriek:r1e_revenue | BTW rubriek:r1e_revenue (0 %)", "laag | BTW laag (5,5 %)",
                "rubriek:r1a_revenue | 1a Leveringen/diensten belast met hoog tarief (0 %); "
                "rekeningen: 8000, 8010",
                "rubriek:r1a_vat | 1a Omzetbelasting hoog tarief; rekeningen: 1501"}));
}

TEST(XafVatTexts, RatesAndBoxesReadBackAsWritten) {
  struct Case {
    std::string description;
    std::optional<std::string> rest, rate;
  };
  // Only the last bracketed percentage is taken off, so a name that itself ends in one keeps it.
  // Without brackets, or without a number inside them, there is no rate.
  const std::vector<Case> cases = {
      {"BTW verlegd (21 %)", "BTW verlegd", "21"},
      {"Laag (5,5 %)", "Laag", "5.5"},
      {"Laag (5.5 %)", "Laag", "5.5"},
      {"Hoog (21 %) (21 %)", "Hoog (21 %)", "21"},
      {"BTW hoog 21%", {}, {}},
      {"BTW (hoog %)", {}, {}},
      {"BTW ( %)", {}, {}},
  };
  for (const auto& c : cases) {
    auto r = rate_of_description(c.description);
    // Asserted because the lines below dereference both optionals.
    ASSERT_EQ(r.has_value(), c.rate.has_value()) << c.description;
    if (!r) continue;
    EXPECT_EQ(r->description, *c.rest);
    EXPECT_EQ(r->rate, export_dec(c.rate->c_str()));
    // Writing the parts and reading them again must return the same name, even one ending in "(21
    // %)".
    EXPECT_EQ(rate_of_description(described_with_rate(r->description, r->rate))->description,
              r->description);
  }
  // A long description is cut so that the rate stays, within the file's 999 characters.
  const std::string written = described_with_rate(std::string(1200, 'x'), export_dec("9"));
  EXPECT_EQ(written.size(), kVatDescLength);
  EXPECT_EQ(rate_of_description(written)->rate, export_dec("9"));

  EXPECT_EQ(box_key_of_code(*box_code_id("exempt_revenue")), "exempt_revenue");
  // The prefix alone is not enough. The import skips codes that read as a box, so a false match
  // would lose a company's code.
  EXPECT_EQ(box_key_of_code("rubriek:R1A; DROP"), std::nullopt);
  EXPECT_EQ(box_key_of_code("hoog"), std::nullopt);
  // Accounts that do not fit are left out whole, and the list reads back as written.
  std::vector<std::string> many;
  // Two hundred accounts of five digits take 1000 characters before any separator, so they cannot
  // all fit in 999.
  for (int i = 0; i < 200; ++i) many.push_back(std::to_string(80000 + i));
  // This id contains the list's own separator and would read back as two accounts, so it must be
  // left out although there is room.
  many.insert(many.begin(), "80, 1");
  std::vector<bool> listed;
  const std::string d = box_code_description("r1a_revenue", many, true, &listed);
  EXPECT_LE(d.size(), kVatDescLength);
  EXPECT_FALSE(listed[0]);
  EXPECT_TRUE(listed[1]);
  EXPECT_FALSE(listed.back());
  const auto back = box_code_accounts(d);
  // Guards the front and back calls below, which are undefined on an empty vector.
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.front(), "80000");
  EXPECT_EQ(back.size(), static_cast<std::size_t>(std::count(listed.begin(), listed.end(), true)));
  // The first entry was left out, so n accounts read back are entries 1 to n, and the last of them
  // is at index n.
  EXPECT_EQ(back.back(), many[back.size()]);
}

}  // namespace
}  // namespace korvanta::xaf
