// The invoice writer against its golden file, the amount format and escaping, the derivation of
// the subtotals from a booking's VAT, and the reader's field rules on small documents.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/paths.h"
#include "ubl/builder.h"
#include "ubl/invoice.h"
#include "ubl/reader.h"

namespace korvanta::ubl {
namespace {

// The result is dereferenced without a check, so pass only literals that parse.
core::Decimal dec(std::string_view s) { return *core::Decimal::parse(s); }

// Binary mode keeps the line ends as stored, so the golden comparison is byte for byte. A file
// that cannot be opened gives an empty string, and the comparison then fails on content.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The starting point of the writer tests, which change single fields of their own copy. The texts
// hold a quote, an apostrophe, an ampersand and angle brackets, so the escaping is exercised as
// well.
SalesInvoice sample_invoice() {
  SalesInvoice inv;
  inv.id = "2025/001";
  inv.issue_date = *core::Date::from_ymd(2025, 1, 31);
  inv.due_date = *core::Date::from_ymd(2025, 3, 2);
  inv.note = "Advies & <ontwerp>";
  inv.currency = "EUR";
  inv.supplier = {"Bakker \"De Zon\" B.V.", "NL", "NL001234567B01", "12345678", "Dorpsstraat 1",
                  "Utrecht", "3511AA", std::nullopt, "NL91ABNA0417164300"};
  // The VAT number is present but empty and there is no KvK number, so the electronic address
  // falls through to the e-mail address. The empty street, city and postal code give no elements.
  inv.customer = InvoiceParty{"Jansen's Winkel", "NL", "", std::nullopt, "", "", "",
                              "info@jansen.example", std::nullopt};
  // The amounts must agree with the two totals below, since the writer prints them without
  // comparing: 100.00 plus 21.00 makes 121.00 to pay.
  inv.subtotals = {{"S", dec("21"), dec("100.00"), dec("21.00")}};
  inv.line_extension_amount = dec("100.00");
  inv.tax_amount = dec("21.00");
  return inv;
}

TEST(UblWriter, GoldenDocument) {
  const std::string xml = write_invoice_xml(sample_invoice());
  EXPECT_EQ(xml, read_file(testing::source_dir() / "src/ubl/testdata/invoice_golden.xml"));
  // The fixed head: declaration, root element and the two identifiers.
  std::size_t head = 0;
  // Each round moves head to the first character after the next line feed, so after four rounds it
  // is the length of the first four lines. With a line feed missing, npos + 1 wraps to 0 and the
  // count below does not match.
  for (int i = 0; i < 4; ++i) head = xml.find('\n', head) + 1;
  EXPECT_EQ(head, 461u);
  EXPECT_EQ(xml.find('\r'), std::string::npos);
  EXPECT_TRUE(xml.ends_with("</Invoice>\n"));
}

// Takes away the note, the IBAN and the customer together, and checks what the writer leaves out
// and what it puts in their place.
TEST(UblWriter, OptionalBlocks) {
  SalesInvoice inv = sample_invoice();
  // An empty note has two effects: the Note element goes, and the invoice line takes the default
  // item name instead of the note.
  inv.note = "";
  inv.supplier.iban.reset();
  inv.customer.reset();
  const std::string xml = write_invoice_xml(inv);
  EXPECT_EQ(xml.find("<cbc:Note>"), std::string::npos);
  EXPECT_NE(xml.find("<cbc:Name>Diensten/goederen volgens factuur</cbc:Name>"), std::string::npos);
  EXPECT_EQ(xml.find("PaymentMeans"), std::string::npos);
  // Without delivery, IBAN and discounts nothing may stand between the customer and the tax total,
  // not even an empty line.
  EXPECT_NE(xml.find("  </cac:AccountingCustomerParty>\n  <cac:TaxTotal>"), std::string::npos);
  // The anonymous customer: name, the supplier's country, nothing else.
  EXPECT_NE(xml.find("  <cac:AccountingCustomerParty>\n"
                     "    <cac:Party>\n"
                     "      <cac:PartyName><cbc:Name>Onbekende afnemer</cbc:Name></cac:PartyName>\n"
                     "      <cac:PostalAddress>\n"
                     "        <cac:Country><cbc:IdentificationCode>NL</cbc:IdentificationCode></cac:Country>\n"
                     "      </cac:PostalAddress>\n"
                     "      <cac:PartyLegalEntity>\n"
                     "        <cbc:RegistrationName>Onbekende afnemer</cbc:RegistrationName>\n"
                     "      </cac:PartyLegalEntity>\n"
                     "    </cac:Party>\n"
                     "  </cac:AccountingCustomerParty>\n"),
            std::string::npos)
      << xml;
}

// Walks through the order of preference for the customer's address: the KvK number, then a VAT
// number with a scheme, then the e-mail address. The cases differ in these three fields alone.
TEST(UblWriter, ElectronicAddress) {
  struct Case {
    std::optional<std::string> legal_id, vat_id, email;
    std::string expected;  // "" for no address
  };
  // The second case has a KvK number of two blanks, which counts as absent. In the expected texts
  // the VAT number is trimmed but keeps its own case, while the scheme is looked up by the
  // upper-case prefix.
  const Case cases[] = {
      {"12345678", "NL001234567B01", "x@y.example",
       R"(<cbc:EndpointID schemeID="0106">12345678</cbc:EndpointID>)"},
      {"  ", "NL001234567B01", "x@y.example",
       R"(<cbc:EndpointID schemeID="9944">NL001234567B01</cbc:EndpointID>)"},
      // The scheme follows the VAT number's own country, whatever its case or spacing.
      {std::nullopt, " be0123456789 ", "x@y.example",
       R"(<cbc:EndpointID schemeID="9925">be0123456789</cbc:EndpointID>)"},
      {std::nullopt, "DE123456789", std::nullopt,
       R"(<cbc:EndpointID schemeID="9930">DE123456789</cbc:EndpointID>)"},
      {std::nullopt, "EL123456789", std::nullopt,
       R"(<cbc:EndpointID schemeID="9933">EL123456789</cbc:EndpointID>)"},
      {std::nullopt, "IT12345678901", std::nullopt,
       R"(<cbc:EndpointID schemeID="0211">IT12345678901</cbc:EndpointID>)"},
      // A VAT number without a scheme of its own, or none: the e-mail address.
      {std::nullopt, "DK12345678", "x&y@z.example",
       R"(<cbc:EndpointID schemeID="EM">x&amp;y@z.example</cbc:EndpointID>)"},
      {std::nullopt, "123456789B01", " x@y.example ",
       R"(<cbc:EndpointID schemeID="EM">x@y.example</cbc:EndpointID>)"},
      {std::nullopt, std::nullopt, "x@y.example",
       R"(<cbc:EndpointID schemeID="EM">x@y.example</cbc:EndpointID>)"},
      {std::nullopt, "DK12345678", " ", ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // A fresh sample for each case, so no field is carried over from the one before.
    SalesInvoice inv = sample_invoice();
    inv.customer->legal_id = c.legal_id;
    inv.customer->vat_id = c.vat_id;
    inv.customer->email = c.email;
    const std::string xml = write_invoice_xml(inv);
    // The supplier stands earlier in the document with an EndpointID of its own, so the search has
    // to begin at the customer. If the customer block were missing, substr would throw on npos.
    const std::string customer = xml.substr(xml.find("<cac:AccountingCustomerParty>"));
    // With an address expected, it must be the first child of Party, hence the comparison from the
    // start of the block and not a plain search.
    if (c.expected.empty())
      EXPECT_EQ(customer.find("EndpointID"), std::string::npos) << customer;
    else
      EXPECT_TRUE(customer.starts_with("<cac:AccountingCustomerParty>\n    <cac:Party>\n      " +
                                       c.expected + "\n"))
          << customer;
  }
}

// Having an address scheme and being an EU member are separate facts in the country table: GB has
// a scheme but is no member, SE is a member without a scheme.
TEST(UblWriter, VatCountries) {
  // Leading blanks and lower case are accepted, but the first two characters left after trimming
  // must both be letters.
  EXPECT_EQ(vat_number_country(" nl001234567B01"), "NL");
  EXPECT_EQ(vat_number_country("1NL"), std::nullopt);
  EXPECT_EQ(vat_number_country("N"), std::nullopt);
  for (const char* eu : {"BE", "DE", "EL", "DK", "SE", "NL"}) EXPECT_TRUE(eu_vat_country(eu)) << eu;
  // Greece is known by its VAT prefix EL, so GR is refused here although the country is a member.
  // An unknown or empty code also counts as no member.
  for (const char* other : {"GB", "CH", "GR", "XX", ""}) EXPECT_FALSE(eu_vat_country(other)) << other;
  EXPECT_EQ(vat_address_scheme("FR12345678901"), "9957");
  EXPECT_EQ(vat_address_scheme("GB123456789"), "9932");
  // Two ways to get no scheme: SE has a table row with an empty scheme, XX has no row at all.
  EXPECT_EQ(vat_address_scheme("SE123456789001"), std::nullopt);
  EXPECT_EQ(vat_address_scheme("XX1"), std::nullopt);
}

// Covers the two things the sample lacks: a delivery block and a subtotal with an exemption
// reason.
TEST(UblWriter, IntraCommunitySupply) {
  SalesInvoice inv = sample_invoice();
  inv.subtotals = {{"K", dec("0"), dec("100.00"), dec("0"), "VATEX-EU-IC", "Intracommunautaire levering"}};
  // The total has to be set along with the subtotals, because the writer prints tax_amount as
  // given and does not add up the subtotals.
  inv.tax_amount = dec("0");
  // One day before the issue date of the sample, so a writer that printed the issue date here
  // would be noticed. The country also differs from the customer's NL.
  inv.delivery = InvoiceDelivery{*core::Date::from_ymd(2025, 1, 30), "BE"};
  const std::string xml = write_invoice_xml(inv);
  // Delivery between the customer and the payment; the reason in the subtotal only.
  EXPECT_NE(xml.find("  </cac:AccountingCustomerParty>\n"
                     "  <cac:Delivery>\n"
                     "    <cbc:ActualDeliveryDate>2025-01-30</cbc:ActualDeliveryDate>\n"
                     "    <cac:DeliveryLocation>\n"
                     "      <cac:Address>\n"
                     "        <cac:Country><cbc:IdentificationCode>BE</cbc:IdentificationCode></cac:Country>\n"
                     "      </cac:Address>\n"
                     "    </cac:DeliveryLocation>\n"
                     "  </cac:Delivery>\n"
                     "  <cac:PaymentMeans>\n"),
            std::string::npos)
      << xml;
  // The indentation of eight blanks ties this match to the subtotal; in the invoice line the
  // category's ID stands at the same depth, but under ClassifiedTaxCategory.
  EXPECT_NE(xml.find("      <cac:TaxCategory>\n"
                     "        <cbc:ID>K</cbc:ID>\n"
                     "        <cbc:Percent>0.00</cbc:Percent>\n"
                     "        <cbc:TaxExemptionReasonCode>VATEX-EU-IC</cbc:TaxExemptionReasonCode>\n"
                     "        <cbc:TaxExemptionReason>Intracommunautaire levering</cbc:TaxExemptionReason>\n"
                     "        <cac:TaxScheme>"),
            std::string::npos)
      << xml;
  // The line's category carries no reason.
  const std::string line = xml.substr(xml.find("<cac:InvoiceLine>"));
  // The category itself must be there, otherwise the missing reason below would prove nothing.
  EXPECT_NE(line.find("<cbc:ID>K</cbc:ID>"), std::string::npos);
  EXPECT_EQ(line.find("TaxExemptionReason"), std::string::npos);
}

TEST(UblWriter, AmountFormat) {
  // Halves go to the even cent: 12.345 becomes 12.34, 12.355 becomes 12.36 and 0.005 becomes 0.00.
  // Shorter values are padded, and -0.001 rounds to a zero that must not print as -0.00.
  const std::pair<const char*, const char*> cases[] = {
      {"100", "100.00"}, {"-5.5", "-5.50"},   {"12.345", "12.34"}, {"12.355", "12.36"},
      {"0", "0.00"},     {"21", "21.00"},     {"0.005", "0.00"},   {"-0.001", "0.00"},
      {"1234567.891", "1234567.89"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(format_amount(dec(in)), out) << in;
}

TEST(UblWriter, TotalsFromPrintedAmounts) {
  SalesInvoice inv = sample_invoice();
  inv.subtotals = {{"S", dec("21"), dec("10.005"), dec("2.005")}};
  inv.line_extension_amount = dec("10.005");
  inv.tax_amount = dec("2.005");
  const std::string xml = write_invoice_xml(inv);
  EXPECT_NE(xml.find(R"(<cbc:TaxExclusiveAmount currencyID="EUR">10.00<)"), std::string::npos);
  EXPECT_NE(xml.find(R"(<cbc:TaxInclusiveAmount currencyID="EUR">12.00<)"), std::string::npos);
  EXPECT_NE(xml.find(R"(<cbc:PayableAmount currencyID="EUR">12.00<)"), std::string::npos);
}

// The taxable amount at each rate is worked back from the VAT, and revenue that no VAT accounts
// for goes to category Z at zero percent.
TEST(UblBuilder, Subtotals) {
  struct Case {
    const char* revenue;
    std::vector<std::pair<const char*, const char*>> vat;  // rate, VAT
    std::vector<std::string> expected;                     // "S 21.00 100.00 21.00"
  };
  // In the fifth case 21 of VAT at 21% accounts for 100 of the 150, which leaves 50 for Z. In the
  // second and third, 7.00 / 0.21 is 33.33, one cent off the revenue; that cent goes into the S
  // amount and gives no Z subtotal. VAT of zero at 21% accounts for nothing, so all 80 is Z.
  const Case cases[] = {
      {"100", {{"21", "21"}}, {"S 21.00 100.00 21.00"}},
      // 33.34 at 21% is 7.00, and so is 33.33: the booking's own revenue is taken.
      {"33.34", {{"21", "7.00"}}, {"S 21.00 33.34 7.00"}},
      {"33.32", {{"21", "7.00"}}, {"S 21.00 33.32 7.00"}},
      {"200", {{"21", "21"}, {"9", "9"}}, {"S 21.00 100.00 21.00", "S 9.00 100.00 9.00"}},
      {"150", {{"21", "21"}}, {"S 21.00 100.00 21.00", "Z 0.00 50.00 0.00"}},
      {"80", {}, {"Z 0.00 80.00 0.00"}},
      {"80", {{"21", "0"}}, {"Z 0.00 80.00 0.00"}},
  };
  for (const auto& c : cases) {
    std::vector<VatAtRate> vat;
    for (const auto& [rate, amount] : c.vat) vat.push_back({dec(rate), dec(amount)});
    auto got = derive_subtotals(dec(c.revenue), vat);
    // A fatal check, because the result is dereferenced in the loop below.
    ASSERT_TRUE(got) << c.revenue;
    std::vector<std::string> text;
    // Each subtotal becomes one line of text, so a mismatch prints readably. The vectors are
    // compared in order, so the subtotals must follow the order of the rates given.
    for (const auto& s : *got)
      text.push_back(s.category + " " + format_amount(s.percent) + " " +
                     format_amount(s.taxable_amount) + " " + format_amount(s.tax_amount));
    EXPECT_EQ(text, c.expected) << c.revenue;
  }
  // More VAT than the revenue can carry, or VAT at a rate of zero.
  for (const auto& [revenue, rate, amount] :
       {std::tuple{"50", "21", "21"}, std::tuple{"100", "0", "5"}}) {
    // 21 of VAT at 21% needs 100 of revenue where there is only 50, and 5 of VAT at 0% fits no
    // amount whatever. Both are refused as a validation error instead of being approximated.
    auto got = derive_subtotals(dec(revenue), {{dec(rate), dec(amount)}});
    ASSERT_FALSE(got) << revenue;
    EXPECT_EQ(got.error().get_if<core::DomainError::Validation>()->text, "error.ubl.vat_not_derivable");
  }
}

// The invoice number goes into a quoted header value, so whatever could end the quotes or the
// header line must be replaced.
TEST(UblBuilder, FileName) {
  EXPECT_EQ(invoice_file_name("2025/001"), "invoice-2025_001.xml");
  EXPECT_EQ(invoice_file_name("INV-2025-000042"), "invoice-INV-2025-000042.xml");
  // The "é" gives one underscore although it takes two bytes in UTF-8; the blank and the point
  // give one each. A point in the number is thus replaced too, and the only one left is that of
  // the extension.
  EXPECT_EQ(invoice_file_name("Fé 1.2"), "invoice-F__1_2.xml");
  // The two quotes, the carriage return and the line feed each become an underscore.
  EXPECT_EQ(invoice_file_name("\"x\"\r\n"), "invoice-_x___.xml");
}

// ---- the reader

constexpr std::string_view kMinimal =
    "<Invoice><ID>F1</ID><AccountingSupplierParty><Party><PartyName><Name>ACME</Name>"
    "</PartyName></Party></AccountingSupplierParty></Invoice>";

// On a failed read the error and the document are reported and an empty invoice is returned, so
// the calling test goes on with its other checks. A fatal ASSERT cannot be used here, as it needs
// a function that returns void.
UblInvoice read_ok(std::string_view xml) {
  auto r = parse_invoice(xml);
  EXPECT_TRUE(r) << (r ? "" : r.error().display()) << "\n" << xml;
  return r ? *r : UblInvoice{};
}

// The counterpart for documents that must be refused. A document that reads after all gives an
// empty text, which matches none of the expected messages.
std::string read_error(std::string_view xml) {
  auto r = parse_invoice(xml);
  EXPECT_FALSE(r) << xml;
  return r ? "" : r.error().display();
}

// An invoice number and a supplier name are enough for a read. The currency then defaults to EUR,
// the amounts to zero, and a missing date stays empty.
TEST(UblReader, MinimalDocumentDefaults) {
  const UblInvoice inv = read_ok(kMinimal);
  EXPECT_EQ(inv.invoice_id, "F1");
  EXPECT_EQ(inv.supplier_name, "ACME");
  EXPECT_EQ(inv.currency, "EUR");
  EXPECT_FALSE(inv.is_credit_note);
  EXPECT_FALSE(inv.issue_date);
  EXPECT_TRUE(inv.payable_amount.is_zero() && inv.tax_amount.is_zero() &&
              inv.tax_exclusive_amount.is_zero());
  EXPECT_TRUE(inv.lines.empty() && inv.attachments.empty());
}

// One document with a trap for each field: the same tag under another parent, a repeated tag, or a
// value that does not read. It also opens with a byte order mark and mixes namespace prefixes,
// neither of which may matter.
TEST(UblReader, HeaderFieldRules) {
  const UblInvoice inv = read_ok(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
      "<x:Invoice xmlns:x=\"urn:x\" xmlns:cbc=\"urn:c\" xmlns:q=\"urn:q\">"
      "<cbc:ID>A-1</cbc:ID><q:IssueDate>16-12-2025</q:IssueDate><DueDate>2026-01-15</DueDate>"
      "<Note>eerste</Note><Note>tweede</Note><DocumentCurrencyCode>USD</DocumentCurrencyCode>"
      "<OrderReference><ID>PO-9</ID></OrderReference>"
      "<AccountingSupplierParty><Party><IssueDate>2020-01-01</IssueDate>"
      "<PartyTaxScheme><CompanyID>NL1</CompanyID></PartyTaxScheme>"
      "<PartyLegalEntity><RegistrationName>Leverancier BV</RegistrationName>"
      "<CompanyID>KVK1</CompanyID></PartyLegalEntity>"
      "<PartyName><Name>Later</Name></PartyName></Party></AccountingSupplierParty>"
      "<AccountingCustomerParty><Party><PartyName><Name>Klant</Name></PartyName>"
      "<PartyTaxScheme><CompanyID>NL2</CompanyID></PartyTaxScheme></Party>"
      "</AccountingCustomerParty>"
      "<TaxTotal><TaxAmount>0.00</TaxAmount></TaxTotal><TaxTotal><TaxAmount>21.00</TaxAmount>"
      "</TaxTotal><TaxTotal><TaxAmount>5</TaxAmount></TaxTotal>"
      "<LegalMonetaryTotal><TaxExclusiveAmount>100.00</TaxExclusiveAmount>"
      "<PayableAmount>121.00</PayableAmount></LegalMonetaryTotal>"
      "<BuyerReference>R1</BuyerReference></x:Invoice>");
  // The ID inside OrderReference comes later but must not replace the invoice's own.
  EXPECT_EQ(inv.invoice_id, "A-1");
  // A date in another notation leaves the field empty and does not fail the read. The readable
  // IssueDate inside the supplier's Party must not fill the gap.
  EXPECT_FALSE(inv.issue_date);
  EXPECT_EQ(inv.due_date->to_string(), "2026-01-15");
  EXPECT_EQ(inv.note, "eerste");
  EXPECT_EQ(inv.currency, "USD");
  // The registration name was found first, so the PartyName after it does not replace it.
  EXPECT_EQ(inv.supplier_name, "Leverancier BV");
  // Both numbers come from a tag called CompanyID, and the parent decides which is which:
  // PartyTaxScheme gives the VAT number, PartyLegalEntity the registration number. The customer's
  // NL2 must not end up here.
  EXPECT_EQ(inv.supplier_vat_id, "NL1");
  EXPECT_EQ(inv.supplier_reg_number, "KVK1");
  EXPECT_EQ(inv.buyer_reference, "R1");
  // The first total that is not zero is kept: 21.00 replaces the 0.00 before it, and the 5 after
  // it changes nothing.
  EXPECT_EQ(inv.tax_amount.to_string(), "21.00");
  EXPECT_EQ(inv.tax_exclusive_amount.to_string(), "100.00");
  EXPECT_EQ(inv.payable_amount.to_string(), "121.00");
}

// Checks a credit note with two lines, one full and one sparse, and three embedded objects of
// which two are empty.
TEST(UblReader, LinesAndAttachments) {
  const UblInvoice inv = read_ok(
      "<CreditNote><ID>C1</ID><AccountingSupplierParty><Party><PartyName><Name>S</Name>"
      "</PartyName></Party></AccountingSupplierParty>"
      "<AdditionalDocumentReference><Attachment>"
      "<EmbeddedDocumentBinaryObject mimeCode=\"application/pdf\" filename=\"a.pdf\">\n"
      "  QUJD\n  REVG\n</EmbeddedDocumentBinaryObject>"
      "<EmbeddedDocumentBinaryObject mimeCode=\"text/plain\"/>"
      "<EmbeddedDocumentBinaryObject></EmbeddedDocumentBinaryObject>"
      "</Attachment></AdditionalDocumentReference>"
      "<CreditNoteLine><ID>1</ID><Note>not read</Note><CreditedQuantity>2</CreditedQuantity>"
      "<LineExtensionAmount>100.00</LineExtensionAmount><Item><Description>Eerste</Description>"
      "<Name>Tweede</Name><SellersItemIdentification><ID>SKU</ID></SellersItemIdentification>"
      "<ClassifiedTaxCategory><Percent>21</Percent></ClassifiedTaxCategory></Item>"
      "</CreditNoteLine>"
      "<CreditNoteLine><ID>2</ID><LineExtensionAmount>5</LineExtensionAmount>"
      "<Item><ClassifiedTaxCategory><Percent>21%</Percent></ClassifiedTaxCategory></Item>"
      "</CreditNoteLine></CreditNote>");
  EXPECT_TRUE(inv.is_credit_note);
  // The only Note in the document belongs to a line and must not be taken for the invoice's.
  EXPECT_FALSE(inv.note);
  ASSERT_EQ(inv.lines.size(), 2u);
  // The ID of the seller's item, nested deeper in the same line, does not replace the line's own.
  EXPECT_EQ(inv.lines[0].line_id, "1");
  EXPECT_EQ(inv.lines[0].quantity.to_string(), "2");
  // The description came first, so the item's Name does not replace it.
  EXPECT_EQ(inv.lines[0].description, "Eerste");
  EXPECT_EQ(inv.lines[0].vat_percent->to_string(), "21");
  // A line without a quantity counts as one piece.
  EXPECT_EQ(inv.lines[1].quantity.to_string(), "1");
  EXPECT_EQ(inv.lines[1].description, "");
  // "21%" is not a number. For a rate that leaves the field empty, whereas an amount that does not
  // read fails the whole document.
  EXPECT_FALSE(inv.lines[1].vat_percent);
  // The self-closed object and the one without text carry no data and give no attachment, even
  // though the first of them has a mime code.
  ASSERT_EQ(inv.attachments.size(), 1u);
  EXPECT_EQ(inv.attachments[0].filename, "a.pdf");
  EXPECT_EQ(inv.attachments[0].mime_code, "application/pdf");
  // Blanks are cut at both ends only. The line break inside stays, so whoever decodes the data has
  // to skip white space.
  EXPECT_EQ(inv.attachments[0].data_base64, "QUJD\n  REVG");
}

TEST(UblReader, EnvelopeAndSplitText) {
  const UblInvoice inv = read_ok(
      "<Envelope><CreditNote><ID>E<!-- c -->1</ID><Note>a<![CDATA[ b ]]></Note>"
      "<AccountingSupplierParty><Party><PartyName><Name>S</Name></PartyName></Party>"
      "</AccountingSupplierParty></CreditNote></Envelope>");
  // The root element decides on the flag, and here that is Envelope; the fields inside are read
  // all the same.
  EXPECT_FALSE(inv.is_credit_note);
  EXPECT_EQ(inv.invoice_id, "E1");  // last wins: the whole text
  EXPECT_EQ(inv.note, "a");         // first wins: the first piece
}

// A text split into many pieces (comments, CDATA, empty elements) is gathered once: the rules
// that run after each piece give the same fields as before, and each piece is handled once.
TEST(UblReader, TextSplitIntoManyPieces) {
  // The size matters: going over all the text so far after each of 200,000 pieces would take some
  // 20 billion character steps, which would show as a test that hardly ends.
  std::string id, base64;
  for (int i = 0; i < 200'000; ++i) {
    // An empty comment and an empty CDATA section add no text, yet they split the text around them
    // into pieces.
    id += "x<!---->";
    base64 += "QUJD<![CDATA[]]>";
  }
  const UblInvoice inv = read_ok(
      "<Invoice><ID>" + id + "</ID><Note>n<!---->o</Note>"
      "<TaxTotal><TaxAmount>0<!----> <!---->5</TaxAmount></TaxTotal>"
      "<LegalMonetaryTotal><PayableAmount>1<x/>2<!---->.5</PayableAmount></LegalMonetaryTotal>"
      "<AdditionalDocumentReference><Attachment><EmbeddedDocumentBinaryObject>" + base64 +
      "</EmbeddedDocumentBinaryObject></Attachment></AdditionalDocumentReference>"
      "<AccountingSupplierParty><Party><PartyName><Name>S</Name></PartyName></Party>"
      "</AccountingSupplierParty>"
      "<InvoiceLine><ID>1<!---->0</ID><LineExtensionAmount>5</LineExtensionAmount>"
      "<Item><ClassifiedTaxCategory><Percent>2<!---->1</Percent></ClassifiedTaxCategory></Item>"
      "</InvoiceLine></Invoice>");
  EXPECT_EQ(inv.invoice_id, std::string(200'000, 'x'));
  EXPECT_EQ(inv.note, "n");
  // The blank piece between 0 and 5 does not spoil the number.
  EXPECT_EQ(inv.tax_amount.to_string(), "5");
  // The pieces 1, 2 and .5 join into one number, across an empty child element as well as a
  // comment.
  EXPECT_EQ(inv.payable_amount.to_string(), "12.5");
  ASSERT_EQ(inv.attachments.size(), 1u);
  EXPECT_EQ(inv.attachments[0].data_base64, "QUJD");  // the first piece, as before
  ASSERT_EQ(inv.lines.size(), 1u);
  EXPECT_EQ(inv.lines[0].line_id, "10");
  EXPECT_EQ(inv.lines[0].vat_percent->to_string(), "21");
  // A number that does not read at one of its pieces fails the read there.
  EXPECT_EQ(read_error(std::string(kMinimal).insert(
                9, "<LegalMonetaryTotal><PayableAmount>-<!---->5</PayableAmount>"
                   "</LegalMonetaryTotal>")),
            "Ongeldig getal: -");
}

TEST(UblReader, ElementsWithTooManyAttributesAreRefusedBeforeReading) {
  auto with_attributes = [](int n) {
    // The attribute values contain ">" and "=", so a count that ignores quoting would end the tag
    // too early or count too many. Position 9 is the end of "<Invoice>", which makes the new
    // element the first child of the root.
    std::string tag = "<Note";
    for (int i = 0; i < n; ++i) tag += " a" + std::to_string(i) + "='>='";
    return std::string(kMinimal).insert(9, tag + "/>");
  };
  // 256 is the last count that is accepted, so the limit is tested from both sides.
  EXPECT_EQ(read_ok(with_attributes(256)).invoice_id, "F1");
  EXPECT_EQ(read_error(with_attributes(257)),
            "XML-parsefout: an element carries more than 256 attributes");
}

TEST(UblReader, Failures) {
  // The first document lacks both the number and the supplier's name, and the message names the
  // number. An amount in Dutch notation is refused, since reading its point as a decimal point
  // would change its value.
  const std::pair<std::string, std::string> cases[] = {
      {"<Invoice><AccountingSupplierParty/></Invoice>", "Ontbrekend veld: ID"},
      {"<Invoice><ID>1</ID></Invoice>", "Ontbrekend veld: AccountingSupplierParty/Party/PartyName"},
      {std::string(kMinimal).insert(9, "<LegalMonetaryTotal><PayableAmount>1.234,56"
                                        "</PayableAmount></LegalMonetaryTotal>"),
       "Ongeldig getal: 1.234,56"},
      {std::string(kMinimal).insert(9, "<TaxTotal><TaxAmount>1_000</TaxAmount></TaxTotal>"),
       "Ongeldig getal: 1_000"},
  };
  for (const auto& [xml, expected] : cases) EXPECT_EQ(read_error(xml), expected);

  // XML faults: a mismatched end tag, an undefined entity, a document type, deep nesting.
  std::string deep = "<Invoice>";
  for (int i = 0; i < 300; ++i) deep += "<a>";
  const std::string xml_faults[] = {
      "<Invoice><ID>1</Name></Invoice>",
      "<Invoice><ID>&foo;</ID></Invoice>",
      "<!DOCTYPE Invoice [<!ENTITY x \"y\">]><Invoice><ID>&x;</ID></Invoice>",
      deep,
  };
  for (const auto& xml : xml_faults) EXPECT_TRUE(read_error(xml).starts_with("XML-parsefout: "));
  // The message must name the end tag that does not fit, so that the sender can find the spot.
  EXPECT_NE(read_error("<Invoice><ID>1</Name></Invoice>").find("Name"), std::string::npos);
}

TEST(UblReader, ParseDecimal) {
  // Blanks around a number are accepted, unlike any other extra character.
  for (const char* ok : {"1234.56", " 7 ", "-0.5", "100"})
    EXPECT_TRUE(parse_decimal(ok)) << ok;
  // A comma, an exponent, a currency sign, a second point and a percent sign are all refused, and
  // so is an empty text. The message repeats the input unchanged.
  for (const char* bad : {"1,5", "1e3", "€5", "", "1.2.3", "12%"}) {
    auto r = parse_decimal(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), std::string("Ongeldig getal: ") + bad);
  }
}

}  // namespace
}  // namespace korvanta::ubl
