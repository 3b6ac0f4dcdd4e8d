// E-invoices over real HTTP on a real database file: the invoices of stored sales bookings,
// checked by the official UBL schema and both rule sets (EN 16931 and Peppol), the refusals of
// the download and preview, and incoming invoices read into booking proposals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "einvoice_checks.h"
#include "core/xml_scan.h"
#include "db/settings_store.h"
#include "testing/bookings.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;
using testing::fatal_asserts;

// The official schemas, rule sets and examples, unmodified copies kept with the tests.
fs::path validators() { return testing::source_dir() / "tests/fixtures/validators"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }


const std::string kBoundary = "ubl-b0undary";
const std::string kFormType = "multipart/form-data; boundary=" + kBoundary;

struct Part {
  std::string name;
  std::optional<std::string> file_name;
  std::string data;
};

std::string form(const std::vector<Part>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += "--" + kBoundary + "\r\ncontent-disposition: form-data; name=\"" + p.name + "\"";
    if (p.file_name) body += "; filename=\"" + *p.file_name + "\"";
    body += "\r\ncontent-type: application/xml\r\n\r\n" + p.data + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

struct Line {
  std::string account, amount, side;
  std::optional<std::string> relation = std::nullopt, invoice_ref = std::nullopt;
};

class EInvoices : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("acme", "Acme B.V.");
    exec("UPDATE companies SET tax_ident = 'NL001234567B01', street = 'Dorpsstraat 1', "
         "city = 'Utrecht', postal_code = '3511 AA' WHERE id = 'acme'");
    ASSERT_TRUE(db::set_setting(server_.pool(), "acme", "company_kvk", "12345678"));
    ASSERT_TRUE(db::set_setting(server_.pool(), "acme", "company_iban", "NL91ABNA0417164300"));
    for (const auto& [id, type] :
         std::map<std::string, std::string>{{"8000", "ProfitLoss"}, {"8100", "ProfitLoss"},
                                            {"4000", "ProfitLoss"}, {"1300", "Balance"},
                                            {"1600", "Balance"}, {"1610", "Balance"},
                                            {"1620", "Balance"}})
      exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
           "VALUES ('acme', ?1, ?1, ?2)",
           {id, type});
    for (const auto& [id, rate, account] :
         {std::tuple{"H21", "21", "1600"}, std::tuple{"L9", "9", "1610"},
          std::tuple{"X21", "21", "1620"}, std::tuple{"X9", "9", "1620"}})
      exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
           "VALUES ('acme', ?1, ?1, ?2, ?3)",
           {id, rate, account});
    for (const auto& [id, type] : {std::pair{"VK", "Sales"}, std::pair{"INKOOP", "Purchase"},
                                   std::pair{"MEM", "Memorial"}})
      exec("INSERT INTO journals (company_id, id, description, journal_type) "
           "VALUES ('acme', ?1, ?1, ?2)",
           {id, type});
    exec("INSERT INTO relations (company_id, id, name, commerce_nr, tax_ident, "
         "street_address_street, street_address_city, street_address_postal_code) VALUES "
         "('acme', 'R1', 'Jansen B.V.', '87654321', 'NL009876543B01', 'Kerkweg 2', 'Zeist', "
         "'3701 AB')");
    keeper_ = server_.login(server_.add_user("keeper", "acme", "Boekhouder"));
    client_ = server_.login(server_.add_user("client", "acme", "Klant"));
  }

  void exec(const std::string& sql, db::Params params = {}) { server_.exec(sql, params); }

  // A booking stored as the booking service stores it; answers its number.
  std::int64_t book(const std::string& journal, const std::string& description,
                    const std::vector<Line>& lines,
                    std::optional<std::int64_t> reverses = std::nullopt) {
    const std::int64_t id = ++last_id_;
    testing::SeedBooking b{.company = "acme", .id = id, .journal = journal, .date = "2025-01-31",
                           .description = description, .reverses = reverses};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .relation = l.relation, .invoice_ref = l.invoice_ref,
                         .description = ""});
    testing::seed_booking(server_.pool(), b);
    return id;
  }

  RawResponse invoice(std::int64_t id, const Caller& caller, const std::string& route = "") {
    return server_.get("/api/v1/ubl" + route + "?company_id=acme&id=" + std::to_string(id),
                       caller);
  }

  RawResponse upload(const std::vector<Part>& parts, const Caller& caller,
                     const std::string& company = "acme") {
    return server_.request("POST", "/api/v1/peppol/upload?company_id=" + company, caller,
                           form(parts), kFormType);
  }
  RawResponse upload_file(const std::string& xml, const std::string& name = "invoice.xml") {
    return upload({{"file", name, xml}}, keeper_);
  }

  TestServer server_;
  Caller keeper_, client_;
  std::int64_t last_id_ = 0;
};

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

// ---- the upload

TEST_F(EInvoices, UploadsOfficialExamples) {
  const fs::path v = validators();
  exec("INSERT INTO relations (company_id, id, name, tax_ident) VALUES "
       "('acme', 'S1', 'Een andere naam', 'GB1232434'), ('acme', 'S2', 'my supplier company n.v.', NULL)");

  // Matched by VAT number, whatever the stored name.
  RawResponse base = upload_file(read_file(v / "peppol-bis-3/examples/base-example.xml"), "base.xml");
  ASSERT_EQ(base.status, 200) << base.body;
  json a = json::parse(base.body);
  EXPECT_EQ(a["filename"], "base.xml");
  EXPECT_EQ(a["document_type"], "invoice");
  EXPECT_EQ(a["extracted"]["invoice_id"], "Snippet1");
  EXPECT_EQ(a["extracted"]["supplier_name"], "SupplierTradingName Ltd.");
  EXPECT_EQ(a["extracted"]["issue_date"], "2017-11-13");
  EXPECT_EQ(a["extracted"]["tax_amount"], "331.25");
  EXPECT_EQ(a["extracted"]["payable_amount"], "1656.25");
  EXPECT_EQ(a["extracted"]["lines"].size(), 2u);
  EXPECT_EQ(a["matched_relation"], (json{{"id", "S1"}, {"name", "Een andere naam"}}));
  EXPECT_TRUE(a["new_relation_suggestion"].is_null());
  const json& lines = a["draft"]["lines"];
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(a["draft"]["journal_id_suggestion"], "INKOOP");
  EXPECT_EQ(a["draft"]["description"], "Factuur: SupplierTradingName Ltd. \u2014 Snippet1");
  // The seeded company default supplies the expense account; the other two are the defaults.
  EXPECT_EQ(lines[0]["account_id"], "47990");
  EXPECT_EQ(lines[0]["debit_credit"], "Debit");
  EXPECT_EQ(lines[2], (json{{"line_nr", 3}, {"account_id", "15030"},
                            {"description", "BTW voorbelasting"}, {"amount", "331.25"},
                            {"debit_credit", "Debit"}}));
  EXPECT_EQ(lines[3]["account_id"], "16000");
  EXPECT_EQ(lines[3]["debit_credit"], "Credit");
  EXPECT_EQ(lines[3]["relation_id"], "S1");
  EXPECT_EQ(lines[3]["invoice_ref"], "Snippet1");
  // The company has no 15030 and no purchase code: the draft says which account it lacks.
  EXPECT_EQ(a["draft"]["issues"], json::array({"peppol.draft.issue.vat_input_account_missing:15030"}));
  EXPECT_EQ(a["raw_xml"], read_file(v / "peppol-bis-3/examples/base-example.xml"));
  // Member order as declared.
  EXPECT_LT(base.body.find("\"filename\""), base.body.find("\"document_type\""));
  EXPECT_LT(base.body.find("\"attachments\""), base.body.find("\"draft\""));
  EXPECT_LT(base.body.find("\"draft\""), base.body.find("\"raw_xml\""));

  // A credit note, matched by name without case; the sides swap.
  RawResponse credit = upload_file(read_file(v / "en16931/examples/ubl-tc434-creditnote1.xml"));
  ASSERT_EQ(credit.status, 200) << credit.body;
  json c = json::parse(credit.body);
  EXPECT_EQ(c["document_type"], "credit_note");
  EXPECT_EQ(c["extracted"]["is_credit_note"], true);
  EXPECT_EQ(c["matched_relation"]["id"], "S2");
  const json& cl = c["draft"]["lines"];
  EXPECT_EQ(cl.front()["debit_credit"], "Credit");
  EXPECT_EQ(cl.back()["debit_credit"], "Debit");
  EXPECT_TRUE(std::string(c["draft"]["description"]).starts_with("Creditnota: "));

  // An attachment, unmatched: a suggestion for a new creditor.
  RawResponse attached = upload_file(read_file(v / "en16931/examples/ubl-tc434-example2.xml"));
  ASSERT_EQ(attached.status, 200) << attached.body;
  json t = json::parse(attached.body);
  EXPECT_EQ(t["attachments"], (json::array({{{"filename", "test.pdf"},
                                             {"mime_code", "application/pdf"},
                                             {"data_base64", "VGVzdGluZyBCYXNlNjQgZW5jb2Rpbmc="}}})));
  EXPECT_TRUE(t["matched_relation"].is_null());
  EXPECT_EQ(t["new_relation_suggestion"]["kind"], "creditor");
  EXPECT_TRUE(t["draft"]["lines"].back()["relation_id"].is_null());

  // An envelope around an invoice reads the same invoice.
  std::string doc = read_file(v / "peppol-bis-3/examples/base-example.xml");
  doc = "<Envelope><Header/><Body>" + doc.substr(doc.find("?>") + 2) + "</Body></Envelope>";
  RawResponse wrapped = upload_file(doc);
  ASSERT_EQ(wrapped.status, 200) << wrapped.body;
  EXPECT_EQ(json::parse(wrapped.body)["extracted"]["invoice_id"], "Snippet1");
}

TEST_F(EInvoices, UploadSettingsAndEncoding) {
  ASSERT_TRUE(db::set_setting(server_.pool(), "acme", "default_debit_account", "4000"));
  ASSERT_TRUE(db::set_setting(server_.pool(), "default", "default_creditor_account", "1700"));
  exec("DELETE FROM journals WHERE company_id = 'acme' AND journal_type = 'Purchase'");
  // Latin-1 as declared: the accents arrive intact.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Invoice><ID>F\xE9-1</ID>"
      "<AccountingSupplierParty><Party><PartyName><Name>Caf\xE9 Ren\xE9</Name></PartyName>"
      "</Party></AccountingSupplierParty><TaxTotal><TaxAmount>0</TaxAmount></TaxTotal>"
      "<LegalMonetaryTotal><PayableAmount>10</PayableAmount></LegalMonetaryTotal>"
      "<InvoiceLine><ID>1</ID><LineExtensionAmount>10</LineExtensionAmount></InvoiceLine>"
      "</Invoice>";
  RawResponse r = upload_file(latin1);
  ASSERT_EQ(r.status, 200) << r.body;
  json a = json::parse(r.body);
  EXPECT_EQ(a["extracted"]["supplier_name"], "Caf\u00e9 Ren\u00e9");
  EXPECT_NE(std::string(a["raw_xml"]).find("Caf\u00e9"), std::string::npos);
  EXPECT_EQ(a["draft"]["journal_id_suggestion"], "INK");
  const json& lines = a["draft"]["lines"];
  ASSERT_EQ(lines.size(), 2u);  // no input-VAT line at zero tax
  EXPECT_EQ(lines[0]["account_id"], "4000");
  EXPECT_TRUE(lines[0]["vat_percent"].is_null());
  EXPECT_EQ(lines[1]["line_nr"], 2);
  EXPECT_EQ(lines[1]["account_id"], "1700");
  EXPECT_EQ(a["new_relation_suggestion"],
            (json{{"name", "Caf\u00e9 Ren\u00e9"}, {"vat_number", nullptr},
                  {"coc_number", nullptr}, {"kind", "creditor"}}));

  // Undeclared, broken UTF-8 becomes U+FFFD.
  std::string broken = latin1;
  broken.erase(0, broken.find("?>") + 2);
  RawResponse b = upload_file(broken);
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(json::parse(b.body)["extracted"]["supplier_name"], "Caf\uFFFD Ren\uFFFD");
}

// The input VAT goes on the setting's account where the company has it, else on the claim
// account of its purchase code of the invoice's rate; without either the draft names the
// account it lacks.
TEST_F(EInvoices, UploadInputVatAccount) {
  auto doc = [](const std::vector<std::string>& rates) {
    std::string lines;
    for (std::size_t i = 0; i < rates.size(); ++i)
      lines += "<InvoiceLine><ID>" + std::to_string(i + 1) +
               "</ID><LineExtensionAmount>100</LineExtensionAmount><Item><Name>x</Name>"
               "<ClassifiedTaxCategory><ID>S</ID><Percent>" + rates[i] +
               "</Percent></ClassifiedTaxCategory></Item></InvoiceLine>";
    return "<Invoice><ID>F-1</ID><AccountingSupplierParty><Party><PartyName><Name>S</Name>"
           "</PartyName></Party></AccountingSupplierParty><TaxTotal><TaxAmount>30</TaxAmount>"
           "</TaxTotal><LegalMonetaryTotal><PayableAmount>230</PayableAmount>"
           "</LegalMonetaryTotal>" + lines + "</Invoice>";
  };
  for (const auto& id : {"1500", "1510", "1520"})
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
         "VALUES ('acme', ?1, ?1, 'Balance')",
         {id});
  // A reverse-charge code of 21 % claims on 1520 too, but a code that only claims comes first;
  // the 6 % code's claim account is not one of the company's.
  exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, "
       "to_claim_account_id) VALUES ('acme', 'A21', 'verlegd', '21', '1620', '1520'), "
       "('acme', 'I21', 'inkoop hoog', '21', NULL, '1500'), "
       "('acme', 'I9', 'inkoop laag', '9', NULL, '1510'), "
       "('acme', 'I6', 'inkoop oud', '6', NULL, '1590')");
  const std::string missing = "peppol.draft.issue.vat_input_account_missing:";
  struct Case {
    std::string setting;  // empty: none
    std::vector<std::string> rates;
    std::string account, issue;
  };
  const Case cases[] = {
      {"", {"21"}, "1500", ""},
      {"", {"21.00", "21"}, "1500", ""},
      {"1510", {"21"}, "1510", ""},
      {"", {"21", "9"}, "15030", missing + "15030"},
      {"", {"6"}, "15030", missing + "15030"},
      {"", {}, "15030", missing + "15030"},
      {"4999", {"21"}, "1500", ""},
      {"4999", {"12"}, "4999", missing + "4999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting + " " + std::to_string(c.rates.size()));
    if (c.setting.empty()) exec("DELETE FROM settings WHERE company_id = 'acme' AND key = 'default_vat_input_account'");
    else ASSERT_TRUE(db::set_setting(server_.pool(), "acme", "default_vat_input_account", c.setting));
    RawResponse r = upload_file(doc(c.rates));
    ASSERT_EQ(r.status, 200) << r.body;
    const json draft = json::parse(r.body)["draft"];
    const json& vat_line = draft["lines"][c.rates.size()];
    EXPECT_EQ(vat_line["description"], "BTW voorbelasting");
    EXPECT_EQ(vat_line["account_id"], c.account);
    EXPECT_EQ(draft["issues"], c.issue.empty() ? json::array() : json::array({c.issue}));
  }
  // Two rates whose codes claim on one account go there; with 15030 in the chart the setting's
  // default holds.
  exec("UPDATE vat_codes SET to_claim_account_id = '1500' WHERE company_id = 'acme' AND id = 'I9'");
  exec("DELETE FROM settings WHERE company_id = 'acme' AND key = 'default_vat_input_account'");
  json two = json::parse(upload_file(doc({"21", "9"})).body)["draft"];
  EXPECT_EQ(two["lines"][2]["account_id"], "1500");
  EXPECT_EQ(two["issues"], json::array());
  exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
       "VALUES ('acme', '15030', '15030', 'Balance')");
  json own = json::parse(upload_file(doc({"21"})).body)["draft"];
  EXPECT_EQ(own["lines"][1]["account_id"], "15030");
  EXPECT_EQ(own["issues"], json::array());
}

TEST_F(EInvoices, UploadRefusals) {
  const std::string minimal =
      "<Invoice><ID>1</ID><AccountingSupplierParty><Party><PartyName><Name>S</Name></PartyName>"
      "</Party></AccountingSupplierParty></Invoice>";
  std::string attributes, defaults;
  for (int i = 0; attributes.size() < 1'000'000; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  for (int i = 0; defaults.size() < 1'000'000; ++i) defaults += " a" + std::to_string(i) + " CDATA \"v\"";
  struct Case {
    std::vector<Part> parts;
    int status;
    std::string key, error;
  };
  const Case cases[] = {
      {{{"document", "a.xml", minimal}}, 400, "error.peppol.no_file", "error.peppol.no_file"},
      {{{"file", "a.xml", ""}}, 400, "error.peppol.parse", ""},
      {{{"file", "a.xml", "<Invoice><ID>1</ID></Invoice>"}},
       400, "error.peppol.parse",
       "error.peppol.parse|Ontbrekend veld: AccountingSupplierParty/Party/PartyName"},
      {{{"file", "a.xml", "<!DOCTYPE x [<!ENTITY a \"b\">]><Invoice/>"}}, 400, "error.peppol.parse", ""},
      // First bytes libxml2 would decode as UTF-16: "<?" ahead of a quote that would hide 1 MB
      // of attributes from the check, a byte-order mark ahead of attribute-list defaults.
      {{{"file", "a.xml", std::string("\x3C\x00\x3F\x00", 4) + "pi '?><Invoice" + attributes + "/>"}},
       400, "error.peppol.parse",
       "error.peppol.parse|XML-parsefout: " + std::string(core::kXmlForeignOpeningRefusal)},
      {{{"file", "a.xml", std::string("\xFF\xFE\x3C\x00", 4) + "!DOCTYPE Invoice [<!ATTLIST Invoice" +
                              defaults + ">]><Invoice/>"}},
       400, "error.peppol.parse",
       "error.peppol.parse|XML-parsefout: " + std::string(core::kXmlForeignOpeningRefusal)},
      {{{"file", "a.xml", "<Invoice>" + std::string(1, '\0') + minimal.substr(9)}}, 400,
       "error.peppol.parse",
       "error.peppol.parse|XML-parsefout: " + std::string(core::kXmlNulByteRefusal)},
  };
  for (const auto& c : cases) {
    RawResponse r = upload(c.parts, keeper_);
    EXPECT_EQ(r.status, c.status) << r.body;
    const json e = json::parse(r.body);
    EXPECT_EQ(e.value("error_key", ""), c.key) << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(e.value("error", ""), c.error);
    }
  }
  // An invoice followed by more than 1 MiB of white space is read: white space outside the
  // root element is never lifted as a long text.
  std::string blank;
  while (blank.size() < (1u << 20) + 100'000) blank += "\n ";
  RawResponse spaced = upload({{"file", "a.xml", minimal + blank}}, keeper_);
  EXPECT_EQ(spaced.status, 200) << spaced.body.substr(0, 300);

  // Two file parts: the last one counts, its missing file name too.
  RawResponse two = upload({{"file", "first.xml", "junk"}, {"file", std::nullopt, minimal}}, keeper_);
  ASSERT_EQ(two.status, 200) << two.body;
  EXPECT_TRUE(json::parse(two.body)["filename"].is_null());

  // Not a form.
  EXPECT_EQ(server_.request("POST", "/api/v1/peppol/upload?company_id=acme", keeper_, minimal,
                            "application/xml").status,
            400);
  // A client may not read the company's incoming invoices, and is not counted for trying.
  RawResponse client = upload({{"file", "a.xml", minimal}}, client_);
  EXPECT_EQ(json::parse(client.body).value("error_key", ""), "error.permission_denied");
  // 25 MiB is taken (and read: it is no XML), a byte more is not.
  RawResponse at = upload({{"file", "big.xml", std::string(25 * 1024 * 1024, 'x')}}, keeper_);
  EXPECT_EQ(json::parse(at.body).value("error_key", ""), "error.peppol.parse");
  RawResponse big = upload({{"file", "big.xml", std::string(25 * 1024 * 1024 + 1, 'x')}}, keeper_);
  EXPECT_EQ(big.status, 413);
}

TEST_F(EInvoices, UploadRateLimit) {
  const std::string minimal =
      "<Invoice><ID>1</ID><AccountingSupplierParty><Party><PartyName><Name>S</Name></PartyName>"
      "</Party></AccountingSupplierParty></Invoice>";
  // Refusals of the guard are not counted.
  for (int i = 0; i < 3; ++i) upload({{"file", "a.xml", minimal}}, client_);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(upload({{"file", "a.xml", minimal}}, keeper_).status, 200) << i;
  RawResponse limited = upload({{"file", "a.xml", minimal}}, keeper_);
  EXPECT_EQ(limited.status, 429);
  const json e = json::parse(limited.body);
  EXPECT_EQ(e["error_key"], "error.rate_limited");
  EXPECT_EQ(e["error"], "error.peppol.rate_limited");
}

}  // namespace
}  // namespace korvanta
