// The audit-file writer: its layout, texts and totals, and every file it writes checked against
// the standard's schema.

#include <gtest/gtest.h>

#include <string>

#include "xaf/import_data.h"
#include "xaf/schema_check.h"
#include "xaf/writer.h"

namespace korvanta::xaf {
namespace {

// The parse result is dereferenced without a check, as in `dec` below, so pass only literals that
// are known to parse.
core::Date date(const char* text) { return *core::Date::parse(text); }
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// The small set of books the tests share, returned by value so that a test can change its own
// copy. The long-identifier test indexes element 0 of the relations, accounts, VAT codes and
// journals, so each of these lists must keep at least one entry.
XafExport sample() {
  XafExport x;
  x.fiscalYear = 2024;
  x.startDate = date("2024-01-01");
  x.endDate = date("2024-12-31");
  x.curCode = "EUR";
  x.dateCreated = date("2025-02-01");
  x.softwareDesc = "Korvanta";
  x.softwareVersion = "0.95.47";
  x.companyIdent = "acme";
  x.companyName = "Acme & Zn <BV>";
  x.taxRegistrationCountry = "NL";
  x.streetAddress.country = "NL";
  XafExportCustomerSupplier c;
  c.custSupID = "R1";
  // 62 characters, so the cut to 50 leaves only n's and the apostrophe never reaches the file.
  c.custSupName = std::string(60, 'n') + "'s";
  c.taxRegistrationCountry = "";  // left out
  // The postal code has 14 characters and is expected back as `1234 AB  e`, its first ten with
  // both inner blanks counted.
  c.streetAddress = {"Straat 1", "Utrecht", "1234 AB  extra", ""};
  c.bankAccount = {{"NL01BANK0123456789", std::nullopt}};
  x.customersSuppliers = {c};
  x.generalLedger = {{"1000", "Kas", ledger::AccountType::Balance},
                     {"8000", "Omzet", ledger::AccountType::ProfitLoss}};
  x.vatCodes = {{"H", "Hoog", std::nullopt, std::nullopt}};
  x.periods = {{1, "Periode 1", date("2024-01-01"), date("2024-01-31")}};
  XafExportTransaction t{7, "Verkoop\nregel", 1, date("2024-01-05"), {}};
  // 10.005 lies exactly between two cents, so it shows the rounding: half to even gives 10.00,
  // half up would give 10.01.
  XafExportLine l1{1,           "1000",       std::nullopt, date("2024-01-05"),
                   "a",         dec("10.005"), journal::DebitCredit::Debit,
                   std::nullopt, std::nullopt, std::nullopt, {}};
  // The only line in another currency. Its own amount of 0.333 is written as 0.33 and stays out of
  // the totals, which take the 0.25.
  XafExportLine l2{2,    "1000", "D1", date("2024-01-05"), "b", dec("0.25"),
                   journal::DebitCredit::Debit, "R1", "F1",
                   XafExportCurrency{"USD", dec("0.333")}, {}};
  // The credit side is 10.25, equal to the written debits 10.00 + 0.25. The VAT is 21% of it,
  // 2.1525, written as 2.15.
  XafExportLine l3{3,
                   "8000",
                   std::nullopt,
                   date("2024-01-05"),
                   "c",
                   dec("10.25"),
                   journal::DebitCredit::Credit,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   {XafExportLineVat{"H", dec("21"), dec("2.1525"), journal::DebitCredit::Credit}}};
  t.trLine = {l1, l2, l3};
  x.journals = {{"V", "Verkoop", journal::JournalType::Sales, {t}}};
  return x;
}

// Expects success but does not stop the test on failure: the caller then gets whatever `out` holds
// and its own checks fail as well. The error text is read only when there is an error.
std::string write(const XafExport& x) {
  std::string out;
  auto ok = write_auditfile(out, x);
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().text());
  return out;
}

using testing_support::schema_faults;

TEST(XafWriter, WritesTheLayoutAndTexts) {
  const std::string out = write(sample());
  EXPECT_TRUE(out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<auditfile "
                              "xmlns=\"http://www.auditfiles.nl/XAF/3.2\">\n  <header>\n"
                              "    <fiscalYear>2024</fiscalYear>\n"));
  // Nothing follows the closing tag, not even a line break.
  EXPECT_TRUE(out.ends_with("  </company>\n</auditfile>"));
  EXPECT_NE(out.find("<companyName>Acme &amp; Zn &lt;BV&gt;</companyName>"), std::string::npos);
  // The line break inside the description is kept as it is, neither escaped nor turned into a
  // blank.
  EXPECT_NE(out.find("<desc>Verkoop\nregel</desc>"), std::string::npos);
  // Texts cut to the schema's lengths, whole characters.
  EXPECT_NE(out.find("<custSupName>" + std::string(50, 'n') + "</custSupName>"),
            std::string::npos);
  EXPECT_NE(out.find("<postalCode>1234 AB  e</postalCode>"), std::string::npos);
  // Empty countries are left out; absent contact and telephone are written empty.
  EXPECT_EQ(out.find("<country></country>"), std::string::npos);
  EXPECT_EQ(out.find("<taxRegistrationCountry></taxRegistrationCountry>"), std::string::npos);
  EXPECT_NE(out.find("<contact></contact>"), std::string::npos);
  EXPECT_NE(out.find("<bankIdCd></bankIdCd>"), std::string::npos);
  // An absent fax gives no element at all, unlike the absent contact above.
  EXPECT_EQ(out.find("<fax>"), std::string::npos);
  EXPECT_EQ(out.find("<vatToPayAccID>"), std::string::npos);
  // Amounts with two decimals, half to even; the totals add the written amounts.
  EXPECT_NE(out.find("<amnt>10.00</amnt>"), std::string::npos);
  EXPECT_NE(out.find("<linesCount>3</linesCount>"), std::string::npos);
  // 10.00 + 0.25. Adding the unrounded amounts would give 10.255, which rounds to 10.26 and no
  // longer matches the lines.
  EXPECT_NE(out.find("<totalDebit>10.25</totalDebit>"), std::string::npos);
  EXPECT_NE(out.find("<totalCredit>10.25</totalCredit>"), std::string::npos);
  EXPECT_NE(out.find("<currency>\n              <curCode>USD</curCode>\n"
                     "              <curAmnt>0.33</curAmnt>"),
            std::string::npos);
  EXPECT_NE(out.find("<jrnTp>S</jrnTp>"), std::string::npos);
  // The percentage is written without added decimals, while the VAT amount follows the two-decimal
  // rule.
  EXPECT_NE(out.find("<vat>\n              <vatID>H</vatID>\n              <vatPerc>21</vatPerc>\n"
                     "              <vatAmnt>2.15</vatAmnt>\n              <vatAmntTp>C</vatAmntTp>"),
            std::string::npos);
  // Compared with an empty string, so that a failure prints the faults found.
  EXPECT_EQ(schema_faults(out), "");
}

// With every list empty the writer treats the containers differently: the general ledger
// disappears, while the VAT codes keep an empty element.
TEST(XafWriter, EmptyBooksAreValid) {
  XafExport x = sample();
  x.customersSuppliers.clear();
  x.generalLedger.clear();
  x.vatCodes.clear();
  x.periods.clear();
  x.journals.clear();
  const std::string out = write(x);
  EXPECT_EQ(out.find("<generalLedger>"), std::string::npos);
  EXPECT_NE(out.find("<vatCodes>\n    </vatCodes>"), std::string::npos);
  // No line is added to the totals, so zero is written as plain `0` and not as `0.00`.
  EXPECT_NE(out.find("<linesCount>0</linesCount>\n      <totalDebit>0</totalDebit>"),
            std::string::npos);
  EXPECT_EQ(schema_faults(out), "");
}

TEST(XafWriter, RefusesLongIdentifiers) {
  // One character over the limit of 35.
  const std::string long_id(36, 'x');
  // One kind of identifier and the way to spoil it. The lambdas capture nothing, so they convert
  // to plain function pointers.
  struct Case {
    const char* kind;
    void (*apply)(XafExport&, const std::string&);
  };
  const Case cases[] = {
      {"account", [](XafExport& x, const std::string& id) { x.generalLedger[0].accID = id; }},
      {"relation", [](XafExport& x, const std::string& id) { x.customersSuppliers[0].custSupID = id; }},
      {"journal", [](XafExport& x, const std::string& id) { x.journals[0].jrnID = id; }},
      {"vat_code", [](XafExport& x, const std::string& id) { x.vatCodes[0].vatID = id; }},
      {"company", [](XafExport& x, const std::string& id) { x.companyIdent = id; }},
  };
  for (const auto& k : cases) {
    // A fresh sample each time, so that exactly one identifier is too long and the error must name
    // that one. The booking lines keep their short ids; only the entry in the list or the
    // company's own id changes.
    XafExport x = sample();
    k.apply(x, long_id);
    std::string out;
    auto r = write_auditfile(out, x);
    // Stops the test when the write succeeds, since the next check reads the error.
    ASSERT_FALSE(r) << k.kind;
    EXPECT_EQ(r.error().get_if<core::DomainError::Validation>()->text,
              "error.xaf.identifier_too_long|kind=" + std::string(k.kind) + "&id=" + long_id);
    // The identifiers are checked before the first byte is written, so a refusal leaves no partial
    // file behind.
    EXPECT_TRUE(out.empty());
  }
  // 35 characters, some of them two bytes long, still fit.
  XafExport x = sample();
  // 34 letters and one two-byte character make 36 bytes but 35 characters, so a limit counted in
  // bytes would wrongly refuse this id.
  x.generalLedger[0].accID = std::string(34, 'a') + "\xc3\xa9";
  std::string out;
  EXPECT_TRUE(write_auditfile(out, x));
}

// What the writer writes, the reader reads back.
TEST(XafWriter, ReadsBack) {
  // The fatal assertions guard what follows them: the result is used only if parsing succeeded,
  // and index 0 only if the size is right.
  auto data = parse_auditfile(write(sample()));
  ASSERT_TRUE(data) << data.error().text();
  // The escaped `&amp;`, `&lt;` and `&gt;` come back as the plain characters.
  EXPECT_EQ(data->company_name, "Acme & Zn <BV>");
  ASSERT_EQ(data->transactions.size(), 1u);
  // The second line's amount in the base currency, not the 0.33 in dollars beside it.
  EXPECT_EQ(data->transactions[0].lines[1].amount.to_string(), "0.25");
  const auto& vat = data->transactions[0].lines[2].vat;
  ASSERT_EQ(vat.size(), 1u);
  EXPECT_EQ(vat[0].code, "H");
  EXPECT_EQ(vat[0].rate, dec("21"));
  EXPECT_TRUE(data->transactions[0].lines[0].vat.empty());
  EXPECT_EQ(data->total_debit.to_string(), "10.25");
}

}  // namespace
}  // namespace korvanta::xaf
