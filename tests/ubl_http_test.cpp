// E-invoices over real HTTP on a real database file: the invoices of stored sales bookings,
// checked by the official UBL schema and both rule sets (EN 16931 and Peppol), and the refusals
// of the download and preview.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "einvoice_fixture.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

using einvoice_tests::EInvoices;
using einvoice_tests::Line;
using einvoice_tests::read_file;
using einvoice_tests::run;
using einvoice_tests::validators;
using einvoice_tests::write_file;
namespace fs = std::filesystem;
using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::fatal_asserts;

TEST_F(EInvoices, InvoicesPassTheSchemaAndBothRuleSets) {
  // Customers abroad, known by their VAT number only, and a private customer known by e-mail.
  exec("INSERT INTO relations (company_id, id, name, tax_ident, email, street_address_street, "
       "street_address_city, street_address_postal_code, street_address_country) VALUES "
       "('acme', 'BE1', 'Brouwerij Vos BV', 'BE0477472701', NULL, 'Markt 3', 'Gent', '9000', 'BE'), "
       "('acme', 'DE1', 'Holz GmbH', 'DE129273398', 'info@holz.example', 'Ring 5', 'Köln', "
       "'50667', 'DE'), "
       "('acme', 'P1', 'P. de Vries', NULL, 'piet@vries.example', 'Laan 8', 'Ede', '6711 AA', 'NL')");
  const std::map<std::string, std::int64_t> bookings = {
      {"single-rate", book("VK", "Advies januari",
                           {{"8000", "100", "Credit"}, {"1600", "21", "Credit"},
                            {"1300", "121", "Debit", "R1"}})},
      {"two-rate", book("VK", "Boeken en advies",
                        {{"8000", "100.00", "Credit"}, {"8100", "100.00", "Credit"},
                         {"1600", "21.00", "Credit"}, {"1610", "9.00", "Credit"},
                         {"1300", "230.00", "Debit", "R1"}})},
      {"zero-rate", book("VK", "Export", {{"8000", "80", "Credit"}, {"1300", "80", "Debit", "R1"}})},
      {"mixed", book("VK", "Gemengd",
                     {{"8000", "150", "Credit"}, {"1600", "21", "Credit"},
                      {"1300", "171", "Debit", "R1"}})},
      {"belgian-21", book("VK", "Advies Gent",
                          {{"8000", "100", "Credit"}, {"1600", "21", "Credit"},
                           {"1300", "121", "Debit", "BE1"}})},
      {"icp-be", book("VK", "Levering Gent",
                      {{"8000", "500", "Credit"}, {"1300", "500", "Debit", "BE1"}})},
      {"icp-de", book("VK", "Lieferung Köln",
                      {{"8000", "250", "Credit"}, {"1300", "250", "Debit", "DE1"}})},
      {"private", book("VK", "Particulier",
                       {{"8000", "100", "Credit"}, {"1600", "21", "Credit"},
                        {"1300", "121", "Debit", "P1"}})},
  };
  testing::TempDir dir;
  const fs::path in = dir.path() / "in", en = dir.path() / "en", peppol = dir.path() / "peppol";
  for (const auto& d : {in, en, peppol}) fs::create_directories(d);
  const fs::path v = validators();
  for (const auto& [name, id] : bookings) {
    RawResponse r = invoice(id, keeper_);
    ASSERT_EQ(r.status, 200) << name << ": " << r.body;
    write_file(in / (name + ".xml"), r.body);
    EXPECT_EQ(run("xmllint --noout --schema " + (v / "ubl-2.1/maindoc/UBL-Invoice-2.1.xsd").string() +
                  " " + (in / (name + ".xml")).string() + " 2>/dev/null"),
              0)
        << name;
  }
  // The two-rate booking: one subtotal and one line per rate.
  const std::string two = read_file(in / "two-rate.xml");
  EXPECT_NE(two.find("<cbc:TaxableAmount currencyID=\"EUR\">100.00</cbc:TaxableAmount>\n"
                     "      <cbc:TaxAmount currencyID=\"EUR\">9.00</cbc:TaxAmount>"),
            std::string::npos);
  EXPECT_EQ(two.find("15.00"), std::string::npos);
  const std::string mixed = read_file(in / "mixed.xml");
  EXPECT_NE(mixed.find("<cbc:ID>Z</cbc:ID>"), std::string::npos);
  EXPECT_NE(mixed.find("<cbc:PayableAmount currencyID=\"EUR\">171.00<"), std::string::npos);
  // The buyer's electronic address: its KvK number, else its VAT number under its country's
  // scheme, else its e-mail address.
  const std::map<std::string, std::string> buyer_address = {
      {"single-rate", R"(<cbc:EndpointID schemeID="0106">87654321</cbc:EndpointID>)"},
      {"belgian-21", R"(<cbc:EndpointID schemeID="9925">BE0477472701</cbc:EndpointID>)"},
      {"icp-de", R"(<cbc:EndpointID schemeID="9930">DE129273398</cbc:EndpointID>)"},
      {"private", R"(<cbc:EndpointID schemeID="EM">piet@vries.example</cbc:EndpointID>)"},
  };
  for (const auto& [name, address] : buyer_address) {
    const std::string xml = read_file(in / (name + ".xml"));
    EXPECT_NE(xml.find("<cac:AccountingCustomerParty>\n    <cac:Party>\n      " + address),
              std::string::npos)
        << name << "\n" << xml;
  }
  // A supply without VAT to a customer with a VAT number of another member state is an
  // intra-community supply, delivered on the booking's date in the customer's country; to a
  // Dutch customer it stays zero-rated.
  for (const auto& [name, country] : {std::pair{"icp-be", "BE"}, std::pair{"icp-de", "DE"}}) {
    const std::string xml = read_file(in / (std::string(name) + ".xml"));
    EXPECT_NE(xml.find("        <cbc:ID>K</cbc:ID>\n"
                       "        <cbc:Percent>0.00</cbc:Percent>\n"
                       "        <cbc:TaxExemptionReasonCode>VATEX-EU-IC</cbc:TaxExemptionReasonCode>\n"
                       "        <cbc:TaxExemptionReason>Intracommunautaire levering"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<cbc:ActualDeliveryDate>2025-01-31</cbc:ActualDeliveryDate>"),
              std::string::npos);
    EXPECT_NE(xml.find(std::string("<cac:Address>\n        <cac:Country><cbc:IdentificationCode>") +
                       country + "<"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("<cbc:ID>Z</cbc:ID>"), std::string::npos);
  }
  const std::string zero = read_file(in / "zero-rate.xml");
  EXPECT_NE(zero.find("<cbc:ID>Z</cbc:ID>"), std::string::npos);
  EXPECT_EQ(zero.find("Delivery"), std::string::npos);

  ASSERT_EQ(run(testing::saxon_rules_command(in, v / "en16931/xslt/EN16931-UBL-validation.xslt",
                                            en)),
            0);
  ASSERT_EQ(run(testing::saxon_rules_command(in, v / "peppol-bis-3/xslt/PEPPOL-EN16931-UBL.xslt",
                                            peppol)),
            0);
  for (const auto& [name, id] : bookings) {
    EXPECT_EQ(fatal_asserts(read_file(en / (name + ".xml"))), std::set<std::string>{}) << name;
    // The document is an NLCIUS invoice: its customization identifier is that profile's. An
    // e-mail address is no address the Peppol network delivers to, but the invoice carries it
    // for want of another.
    std::set<std::string> expected{"PEPPOL-EN16931-R004"};
    if (name == "private") expected.insert("PEPPOL-EN16931-CL008");
    EXPECT_EQ(fatal_asserts(read_file(peppol / (name + ".xml"))), expected) << name;
  }
}

// The subtotals of an invoice as "category taxable" in document order.
std::vector<std::string> subtotals_of(const std::string& xml) {
  std::vector<std::string> out;
  for (auto at = xml.find("<cac:TaxSubtotal>"); at != std::string::npos;
       at = xml.find("<cac:TaxSubtotal>", at + 1)) {
    auto value = [&](const std::string& open) {
      const auto b = xml.find(open, at) + open.size();
      return xml.substr(b, xml.find('<', b) - b);
    };
    out.push_back(value("<cbc:ID>") + " " +
                  value("<cbc:TaxableAmount currencyID=\"EUR\">"));
  }
  return out;
}

// The part without VAT follows the company's box mapping, account by account, up to each
// account's own amount; what the mapping does not place is a plain sale, exempt under the
// small-business scheme on a day of its period.
TEST_F(EInvoices, TheUntaxedPartFollowsTheBoxMapping) {
  for (const auto& id : {"8200", "8300"})
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
         "VALUES ('acme', ?1, ?1, 'ProfitLoss')",
         {id});
  exec("INSERT INTO relations (company_id, id, name, tax_ident, street_address_street, "
       "street_address_city, street_address_postal_code, street_address_country) VALUES "
       "('acme', 'BE1', 'Brouwerij Vos BV', 'BE0477472701', 'Markt 3', 'Gent', '9000', 'BE')");
  // 8300 in two boxes, as the built-in mapping has 80003: the export wins over 1e.
  exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) VALUES "
       "('acme', 'r1a_revenue', '8000'), ('acme', 'r1a_vat', '1600'), "
       "('acme', 'r1e_revenue', '8100'), ('acme', 'exempt_revenue', '8200'), "
       "('acme', 'r3a_revenue', '8300'), ('acme', 'r1e_revenue', '8300')");
  struct Case {
    std::string what;
    std::vector<Line> lines;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"taxed and reverse-charged",
       {{"8000", "100", "Credit"}, {"1600", "21", "Credit"}, {"8100", "500", "Credit"},
        {"1300", "621", "Debit", "R1"}},
       {"S 100.00", "AE 500.00"}},
      {"reverse-charged and exempt",
       {{"8100", "200", "Credit"}, {"8200", "50", "Credit"}, {"1300", "250", "Debit", "R1"}},
       {"AE 200.00", "E 50.00"}},
      {"exempt to a customer abroad stays exempt",
       {{"8200", "300", "Credit"}, {"1300", "300", "Debit", "BE1"}},
       {"E 300.00"}},
      {"reverse-charged to a customer abroad is a supply abroad",
       {{"8100", "300", "Credit"}, {"1300", "300", "Debit", "BE1"}},
       {"K 300.00"}},
      {"an account in 3a and 1e", {{"8300", "70", "Credit"}, {"1300", "70", "Debit", "R1"}},
       {"G 70.00"}},
      {"a plain sale without VAT", {{"8000", "40", "Credit"}, {"1300", "40", "Debit", "R1"}},
       {"Z 40.00"}},
  };
  for (const auto& c : cases) {
    RawResponse r = invoice(book("VK", c.what, c.lines), keeper_);
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    EXPECT_EQ(subtotals_of(r.body), c.want) << c.what;
  }

  // The scheme's period, from its start up to and including its last day once switched off; off
  // without a stored last day, no period at all. The booking is dated 2025-01-31.
  const auto plain = book("VK", "KOR", {{"8000", "40", "Credit"}, {"1300", "40", "Debit", "R1"}});
  struct Scheme {
    std::string enabled, start, end, want;
  };
  for (const auto& k : std::vector<Scheme>{{"true", "2025-01-01", "", "E 40.00"},
                                           {"true", "2025-02-01", "", "Z 40.00"},
                                           {"false", "2025-01-01", "2025-01-31", "E 40.00"},
                                           {"false", "2025-01-01", "2025-01-30", "Z 40.00"},
                                           {"false", "2025-01-01", "", "Z 40.00"}}) {
    for (const auto& [key, value] : {std::pair{"kor_enabled", k.enabled},
                                     {"kor_start_date", k.start}, {"kor_end_date", k.end}})
      ASSERT_TRUE(db::set_setting(server_.pool(), "acme", key, value));
    RawResponse r = invoice(plain, keeper_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(subtotals_of(r.body), std::vector<std::string>{k.want})
        << k.enabled << " " << k.start << " " << k.end;
  }
}

// A discount on a sale (a debit on its revenue, or on an account of the same box) is an
// allowance of the whole invoice in its VAT category: the subtotals are net of it, as the
// return counts the revenue, and the invoice asks what the booking claims.
TEST_F(EInvoices, DiscountsAreAllowancesInTheirCategory) {
  for (const auto& id : {"8050", "8200"})
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
         "VALUES ('acme', ?1, ?1, 'ProfitLoss')",
         {id});
  exec("INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) VALUES "
       "('acme', 'r1a_revenue', '8000'), ('acme', 'r1a_revenue', '8050'), "
       "('acme', 'r1a_vat', '1600'), ('acme', 'r1b_revenue', '8100'), "
       "('acme', 'r1b_vat', '1610'), ('acme', 'exempt_revenue', '8200')");
  struct Case {
    std::string name;
    std::vector<Line> lines;
    std::vector<std::string> subtotals, allowances, line_amounts;
    std::string lines_total, allowance_total, payable;
  };
  const std::vector<Case> cases = {
      {"two-rates",
       {{"8000", "1000", "Credit"}, {"8000", "100", "Debit"}, {"1600", "189", "Credit"},
        {"8100", "400", "Credit"}, {"1610", "36", "Credit"}, {"1300", "1525", "Debit", "R1"}},
       {"S 900.00", "S 400.00"}, {"S 21.00 100.00"}, {"1000.00", "400.00"},
       "1400.00", "100.00", "1525.00"},
      {"one-rate",
       {{"8000", "1000", "Credit"}, {"8000", "100", "Debit"}, {"1600", "189", "Credit"},
        {"1300", "1089", "Debit", "R1"}},
       {"S 900.00"}, {"S 21.00 100.00"}, {"1000.00"}, "1000.00", "100.00", "1089.00"},
      {"same-box-account",
       {{"8000", "500", "Credit"}, {"8050", "50", "Debit"}, {"1600", "94.50", "Credit"},
        {"1300", "544.50", "Debit", "R1"}},
       {"S 450.00"}, {"S 21.00 50.00"}, {"500.00"}, "500.00", "50.00", "544.50"},
      {"low-rate-of-two",
       {{"8000", "100", "Credit"}, {"1600", "21", "Credit"}, {"8100", "200", "Credit"},
        {"8100", "20", "Debit"}, {"1610", "16.20", "Credit"}, {"1300", "317.20", "Debit", "R1"}},
       {"S 100.00", "S 180.00"}, {"S 9.00 20.00"}, {"100.00", "200.00"},
       "300.00", "20.00", "317.20"},
      {"exempt",
       {{"8200", "300", "Credit"}, {"8200", "30", "Debit"}, {"1300", "270", "Debit", "R1"}},
       {"E 270.00"}, {"E 0.00 30.00"}, {"300.00"}, "300.00", "30.00", "270.00"},
  };
  auto all = [](const std::string& xml, const std::string& open) {
    std::vector<std::string> out;
    for (auto at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
      const auto b = at + open.size();
      out.push_back(xml.substr(b, xml.find('<', b) - b));
    }
    return out;
  };
  testing::TempDir dir;
  const fs::path in = dir.path() / "in", en = dir.path() / "en", peppol = dir.path() / "peppol";
  for (const auto& d : {in, en, peppol}) fs::create_directories(d);
  const fs::path v = validators();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawResponse r = invoice(book("VK", c.name, c.lines), keeper_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(subtotals_of(r.body), c.subtotals);
    // Each allowance: not a charge, its reason, its category and rate, its amount.
    std::vector<std::string> allowances;
    for (auto at = r.body.find("<cac:AllowanceCharge>"); at != std::string::npos;
         at = r.body.find("<cac:AllowanceCharge>", at + 1)) {
      const std::string block = r.body.substr(at, r.body.find("</cac:AllowanceCharge>", at) - at);
      EXPECT_NE(block.find("<cbc:ChargeIndicator>false</cbc:ChargeIndicator>"), std::string::npos);
      EXPECT_NE(block.find("<cbc:AllowanceChargeReason>Korting</cbc:AllowanceChargeReason>"),
                std::string::npos);
      allowances.push_back(all(block, "<cbc:ID>").front() + " " +
                           all(block, "<cbc:Percent>").front() + " " +
                           all(block, "<cbc:Amount currencyID=\"EUR\">").front());
    }
    EXPECT_EQ(allowances, c.allowances);
    EXPECT_EQ(all(r.body, "    <cbc:LineExtensionAmount currencyID=\"EUR\">").size(),
              c.line_amounts.size() + 1);
    std::vector<std::string> lines;
    for (auto at = r.body.find("<cac:InvoiceLine>"); at != std::string::npos;
         at = r.body.find("<cac:InvoiceLine>", at + 1))
      lines.push_back(all(r.body.substr(at), "<cbc:LineExtensionAmount currencyID=\"EUR\">").front());
    EXPECT_EQ(lines, c.line_amounts);
    const std::string totals = r.body.substr(r.body.find("<cac:LegalMonetaryTotal>"));
    EXPECT_EQ(all(totals, "<cbc:LineExtensionAmount currencyID=\"EUR\">").front(), c.lines_total);
    EXPECT_EQ(all(totals, "<cbc:AllowanceTotalAmount currencyID=\"EUR\">").front(),
              c.allowance_total);
    EXPECT_EQ(all(totals, "<cbc:PayableAmount currencyID=\"EUR\">").front(), c.payable);
    write_file(in / (c.name + ".xml"), r.body);
    EXPECT_EQ(run("xmllint --noout --schema " + (v / "ubl-2.1/maindoc/UBL-Invoice-2.1.xsd").string() +
                  " " + (in / (c.name + ".xml")).string() + " 2>/dev/null"),
              0);
  }
  ASSERT_EQ(run(testing::saxon_rules_command(in, v / "en16931/xslt/EN16931-UBL-validation.xslt",
                                            en)),
            0);
  ASSERT_EQ(run(testing::saxon_rules_command(in, v / "peppol-bis-3/xslt/PEPPOL-EN16931-UBL.xslt",
                                            peppol)),
            0);
  for (const auto& c : cases) {
    EXPECT_EQ(fatal_asserts(read_file(en / (c.name + ".xml"))), std::set<std::string>{}) << c.name;
    EXPECT_EQ(fatal_asserts(read_file(peppol / (c.name + ".xml"))),
              std::set<std::string>{"PEPPOL-EN16931-R004"})
        << c.name;
  }

  // What cannot be placed stays off the invoice, and the refusal names both amounts: a discount
  // in 1a on a booking without VAT of 1a, and a receivable that is not the invoice's total.
  struct Mismatch {
    std::vector<Line> lines;
    std::string booking, invoice;
  };
  const Mismatch mismatches[] = {
      {{{"8100", "200", "Credit"}, {"1610", "18", "Credit"}, {"8000", "100", "Credit"},
        {"8000", "10", "Debit"}, {"1300", "308", "Debit", "R1"}},
       "308", "318.00"},
      {{{"8000", "100", "Credit"}, {"1600", "21", "Credit"}, {"1300", "120", "Debit", "R1"},
        {"4000", "1", "Debit"}},
       "120", "121.00"},
  };
  for (const auto& m : mismatches) {
    RawResponse r = invoice(book("VK", "Afwijkend", m.lines), keeper_);
    EXPECT_EQ(r.status, 400) << r.body;
    const json e = json::parse(r.body);
    EXPECT_EQ(e.value("error_key", ""), "error.ubl.totals_mismatch") << r.body;
    EXPECT_EQ(e["error_params"], (json{{"booking_payable", m.booking},
                                       {"invoice_payable", m.invoice}}))
        << r.body;
  }
}

TEST_F(EInvoices, AnonymousCustomerPassesTheSchema) {
  const auto id = book("VK", "Kassa", {{"8000", "100", "Credit"}, {"1600", "21", "Credit"},
                                       {"1300", "121", "Debit"}});
  RawResponse r = invoice(id, keeper_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("<cbc:Name>Onbekende afnemer</cbc:Name>"), std::string::npos);
  testing::TempDir dir;
  write_file(dir.path() / "anon.xml", r.body);
  EXPECT_EQ(run("xmllint --noout --schema " +
                (validators() / "ubl-2.1/maindoc/UBL-Invoice-2.1.xsd").string() + " " +
                (dir.path() / "anon.xml").string() + " 2>/dev/null"),
            0);
}

TEST_F(EInvoices, DownloadAndPreview) {
  const auto id = book("VK", "Café-advies",
                       {{"8000", "100", "Credit"}, {"1600", "21", "Credit"},
                        {"1300", "121", "Debit", "R1", "2025/001"}});
  RawResponse file = invoice(id, keeper_);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.get("content-type"), "application/xml; charset=utf-8");
  EXPECT_EQ(file.get("content-disposition"), "attachment; filename=\"invoice-2025_001.xml\"");
  EXPECT_LT(file.head.find("content-type"), file.head.find("content-disposition"));
  EXPECT_NE(file.body.find("<cbc:ID>2025/001</cbc:ID>"), std::string::npos);
  EXPECT_NE(file.body.find("<cbc:DueDate>2025-03-02</cbc:DueDate>"), std::string::npos);

  RawResponse preview = invoice(id, keeper_, "/preview");
  ASSERT_EQ(preview.status, 200) << preview.body;
  const json p = json::parse(preview.body);
  std::vector<std::string> keys;
  for (const auto& [k, _] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "size_bytes", "xml"}));  // json sorts
  EXPECT_EQ(p["filename"], "invoice-2025_001.xml");
  EXPECT_EQ(p["xml"], file.body);
  EXPECT_EQ(p["size_bytes"], file.body.size());
  EXPECT_LT(preview.body.find("\"filename\""), preview.body.find("\"xml\""));
  EXPECT_LT(preview.body.find("\"xml\""), preview.body.find("\"size_bytes\""));

  // Without an invoice reference: INV-{year}-{number, six digits}.
  const auto plain = book("VK", "x", {{"8000", "10", "Credit"}, {"1300", "10", "Debit"}});
  EXPECT_EQ(invoice(plain, keeper_).get("content-disposition"),
            "attachment; filename=\"invoice-INV-2025-00000" + std::to_string(plain) + ".xml\"");
}

TEST_F(EInvoices, Refusals) {
  const auto purchase = book("INKOOP", "Inkoop", {{"4000", "100", "Debit"}, {"1300", "100", "Credit"}});
  const auto memorial_reversal =
      book("MEM", "Storno", {{"8000", "100", "Credit"}, {"1300", "100", "Debit"}}, purchase);
  const auto sale = book("VK", "Verkoop", {{"8000", "100", "Credit"}, {"1300", "100", "Debit"}});
  const auto reversal = book("VK", "Storno", {{"8000", "100", "Credit"}, {"1300", "100", "Debit"}}, sale);
  const auto no_revenue = book("VK", "Geen omzet", {{"1600", "21", "Credit"}, {"1300", "21", "Debit"}});
  const auto shared_vat = book("VK", "Gedeeld", {{"8000", "100", "Credit"}, {"1620", "21", "Credit"},
                                                 {"1300", "121", "Debit"}});
  const auto too_much_vat = book("VK", "Te veel", {{"8000", "50", "Credit"}, {"1600", "21", "Credit"},
                                                   {"1300", "71", "Debit"}});
  const auto mismatch = book("VK", "Afwijkend", {{"8000", "100", "Credit"}, {"1600", "21", "Credit"},
                                                 {"1300", "120", "Debit"}, {"4000", "1", "Debit"}});
  const auto halves = book("VK", "Halve centen", {{"8000", "10.005", "Credit"},
                                                  {"1600", "2.005", "Credit"},
                                                  {"1300", "12.01", "Debit"}});
  const auto orphan = book("VK", "Wees", {{"8000", "10", "Credit"}, {"1300", "10", "Debit", "GONE"}});
  struct Case {
    std::int64_t id;
    int status;
    std::string key;
  };
  const Case cases[] = {
      {purchase, 400, "error.ubl.not_sales_journal"},
      {memorial_reversal, 400, "error.ubl.not_sales_journal"},
      {reversal, 400, "error.ubl.reversal_not_supported"},
      {no_revenue, 400, "error.ubl.no_revenue"},
      {shared_vat, 400, "error.ubl.vat_not_derivable"},
      {too_much_vat, 400, "error.ubl.vat_not_derivable"},
      {mismatch, 400, "error.ubl.totals_mismatch"},
      {halves, 400, "error.ubl.totals_mismatch"},
      {orphan, 404, "error.not_found"},
      {999, 404, "error.not_found"},
  };
  for (const auto& c : cases)
    for (const std::string route : {"", "/preview"}) {
      RawResponse r = invoice(c.id, keeper_, route);
      EXPECT_EQ(r.status, c.status) << c.key << route << ": " << r.body;
      EXPECT_EQ(json::parse(r.body).value("error_key", ""), c.key) << route << ": " << r.body;
    }

  // The query: the id is required and an integer; unknown keys are ignored.
  RawResponse missing = server_.get("/api/v1/ubl?company_id=acme", keeper_);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `id`");
  EXPECT_EQ(server_.get("/api/v1/ubl?company_id=acme&id=abc", keeper_).status, 400);
  EXPECT_EQ(server_.get("/api/v1/ubl/preview?company_id=acme&id=" + std::to_string(sale) + "&x=1",
                        keeper_).status,
            200);

  // The guard: report.export in the company.
  exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key = "
       "'report.export' AND group_id IN (SELECT id FROM groups WHERE company_id = 'acme' AND "
       "name = 'Klant')");
  RawResponse refused = invoice(sale, client_);
  EXPECT_EQ(json::parse(refused.body).value("error_key", ""), "error.permission_denied")
      << refused.status << " " << refused.body;
  server_.add_company("other", "Other");
  const Caller outsider = server_.login(server_.add_user("outsider", "other", "Boekhouder"));
  EXPECT_EQ(invoice(sale, outsider).status, 403);
}

}  // namespace
}  // namespace korvanta
