// A quarter of a second-hand shop on the margin scheme, worked over real HTTP as a user would:
// a new company on a shipped pack, four goods bought and sold, an ordinary sale and purchase
// beside them, then the VAT return and the e-invoices of the sales, the latter checked by the
// official UBL schema and both rule sets (EN 16931 and Peppol).
#include <gtest/gtest.h>

#include <cstdio>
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
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::Caller;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An amount in cents, whether the answer wrote it as a decimal text or as a number.
std::string money(const json& v) {
  const double d = v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", d);
  return text;
}

// How the company keeps its margin sales.
struct Variant {
  std::string name, pack;
  // The accounts the company chose itself in place of the pack's, and the journal its sales
  // name; empty: the pack's settings and the sale's default journal.
  std::string sales_account, cost_account, journal;
};

class MarginReturn : public ::testing::Test {
 protected:
  void SetUp() override { admin_ = server_.login(server_.add_user("beheer", "default", "Admin")); }

  json call(const std::string& method, const std::string& target, const json& body = nullptr) {
    auto r = server_.request(method, "/api/v1" + target, admin_, body.is_null() ? "" : body.dump());
    EXPECT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
    return r.status == 200 && !r.body.empty() ? json::parse(r.body) : json();
  }

  // Registers a good bought on `date`, its purchase booked; answers its id.
  std::string buy(const std::string& co, const std::string& description, const std::string& date,
                  const std::string& price, const std::string& category = "general") {
    json r = call("POST", "/margin/goods?company_id=" + co,
                  {{"company_id", co}, {"description", description}, {"purchase_date", date},
                   {"purchase_price", price}, {"category", category}, {"auto_book", true}});
    return r.value("id", "");
  }
  // Sells the good to the shop's customer; answers the sale's booking.
  std::int64_t sell(const std::string& co, const std::string& good, const std::string& date,
                    const std::string& price, const std::string& journal) {
    json body = {{"company_id", co}, {"good_id", good}, {"sale_date", date},
                 {"sale_price", price}, {"sale_relation_id", "K1"}};
    if (!journal.empty()) body["journal_id"] = journal;
    json r = call("POST", "/margin/goods/sell?company_id=" + co, body);
    return r.value("transaction_id", std::int64_t{0});
  }
  void book(const std::string& co, const std::string& journal, const std::string& date,
            const std::vector<std::array<std::string, 3>>& lines) {
    json body = {{"company_id", co}, {"id", 0}, {"journal_id", journal}, {"description", journal},
                 {"period_number", 5}, {"fiscal_year", 2025}, {"date", date},
                 {"lines", json::array()}};
    int nr = 0;
    for (const auto& [account, side, amount] : lines)
      body["lines"].push_back({{"line_nr", ++nr}, {"account_id", account},
                               {"effective_date", date}, {"description", journal},
                               {"amount", amount}, {"debit_credit", side}});
    call("POST", "/journals/book?company_id=" + co, body);
  }

  testing::TestServer server_;
  Caller admin_;
};

TEST_F(MarginReturn, TheReturnHoldsTheMarginAndTheInvoiceShowsNoVat) {
  testing::TempDir dir;
  const fs::path in = dir.path() / "in", en = dir.path() / "en", peppol = dir.path() / "peppol";
  for (const auto& d : {in, en, peppol}) fs::create_directories(d);

  for (const Variant& v : std::vector<Variant>{
           {"detailhandel", "detailhandel", "", "", ""},
           {"groothandel", "groothandel", "", "", ""},
           // A shop that has sold on its ordinary revenue account 80000 (in box 1a) through
           // the ordinary sales journal: its margin sales count the same.
           {"eigen", "detailhandel", "80000", "40000", "VERKOOP"}}) {
    SCOPED_TRACE(v.name);
    const std::string co = v.name, q = "?company_id=" + co;
    call("POST", "/companies", {{"id", co}, {"name", "Tweedehands " + co}});
    server_.exec("UPDATE companies SET tax_ident = 'NL001234567B01', street = 'Dorpsstraat 1', "
                 "city = 'Utrecht', postal_code = '3511 AA' WHERE id = ?1",
                 {co});
    call("POST", "/coa-templates/apply", {{"company_id", co}, {"template_id", v.pack}});
    if (!v.sales_account.empty()) {
      call("POST", "/settings", {{"company_id", co}, {"key", "margin_sales_account"},
                                 {"value", v.sales_account}});
      call("POST", "/settings", {{"company_id", co}, {"key", "margin_purchase_account"},
                                 {"value", v.cost_account}});
    }
    for (const auto& [key, value] : {std::pair{"company_kvk", "12345678"},
                                     std::pair{"company_iban", "NL91ABNA0417164300"}})
      call("POST", "/settings", {{"company_id", co}, {"key", key}, {"value", value}});
    call("POST", "/periods" + q + "&year=2025");
    call("POST", "/relations",
         {{"company_id", co}, {"id", "K1"}, {"name", "J. Jansen"}, {"tax_registration_country", "NL"},
          {"tax_ident", "NL009876543B01"}, {"bank_accounts", json::array()},
          {"street_address", {{"street", "Kerkweg 2"}, {"city", "Zeist"},
                              {"postal_code", "3701 AB"}, {"country", "NL"}}}});

    // Q2: four goods bought and sold (one at a loss), an ordinary sale at 21 % and a purchase.
    std::vector<std::int64_t> sales;
    for (const auto& [good, bought, sold, on] :
         std::vector<std::array<std::string, 4>>{{"Kast", "150.00", "395.00", "2025-04-20"},
                                                 {"Lamp", "80.00", "60.00", "2025-05-02"},
                                                 {"Stoel", "45.00", "120.00", "2025-05-17"},
                                                 {"Tafel", "300.00", "500.00", "2025-06-28"}}) {
      const std::string id = buy(co, good, "2025-04-03", bought);
      sales.push_back(sell(co, id, on, sold, v.journal));
    }
    book(co, "VERKOOP", "2025-05-10",
         {{"13000", "Debit", "1210.00"}, {"80000", "Credit", "1000.00"},
          {"15010", "Credit", "210.00"}});
    book(co, "INKOOP", "2025-05-12",
         {{"40000", "Debit", "400.00"}, {"15200", "Debit", "84.00"},
          {"16000", "Credit", "484.00"}});

    // By hand: 1a revenue 1 000.00 + the margins without VAT 202.48 + 0 + 61.98 + 165.29;
    // 1a VAT 210.00 + 42.52 + 0 + 13.02 + 34.71; 5b 84.00; 5g 300.25 - 84.00.
    json ob = call("GET", "/vat/ob-worksheet" + q + "&fiscal_year=2025&from_period=4&to_period=6");
    for (const auto& [box, want] : std::vector<std::pair<std::string, std::string>>{
             {"r1a_rev", "1429.75"}, {"r1a_vat", "300.25"}, {"r1b_rev", "0.00"},
             {"r1e_rev", "0.00"}, {"r5a", "300.25"}, {"r5b_vat", "84.00"}, {"r5c", "216.25"},
             {"r5g", "216.25"}})
      EXPECT_EQ(money(ob[box]), want) << box << " " << ob.dump();
    // The margin report of the quarter gives the same VAT.
    json report = call("GET", "/margin/report" + q + "&fiscal_year=2025&quarter=2");
    EXPECT_EQ(report["total_vat"], "90.25");

    // The sales journal the sale named, else the pack's own for margin goods.
    const std::string journal = v.journal.empty() ? "VERKAE" : v.journal;
    bool listed = false;
    for (const auto& j : call("GET", "/journals" + q))
      listed = listed || (j["id"] == journal && j["journal_type"] == "Sales");
    EXPECT_TRUE(listed);
    json sale = call("GET", "/transactions/get" + q + "&id=" + std::to_string(sales[0]));
    EXPECT_EQ(sale["journal_id"], journal);

    // The invoice of the sale: the whole price exempt under the scheme, no VAT anywhere.
    auto r = server_.get("/api/v1/ubl" + q + "&id=" + std::to_string(sales[0]), admin_);
    ASSERT_EQ(r.status, 200) << r.body;
    std::ofstream(in / (co + ".xml"), std::ios::binary) << r.body;
    for (const std::string& part :
         {std::string("<cbc:TaxAmount currencyID=\"EUR\">0.00</cbc:TaxAmount>\n"
                      "    <cac:TaxSubtotal>\n"
                      "      <cbc:TaxableAmount currencyID=\"EUR\">395.00</cbc:TaxableAmount>\n"
                      "      <cbc:TaxAmount currencyID=\"EUR\">0.00</cbc:TaxAmount>\n"
                      "      <cac:TaxCategory>\n"
                      "        <cbc:ID>E</cbc:ID>\n"
                      "        <cbc:Percent>0.00</cbc:Percent>\n"
                      "        <cbc:TaxExemptionReasonCode>VATEX-EU-F</cbc:TaxExemptionReasonCode>\n"
                      "        <cbc:TaxExemptionReason>Bijzondere regeling – gebruikte goederen<"),
          std::string("<cbc:PayableAmount currencyID=\"EUR\">395.00</cbc:PayableAmount>")})
      EXPECT_NE(r.body.find(part), std::string::npos) << part << "\n" << r.body;
    EXPECT_EQ(r.body.find("<cbc:ID>S</cbc:ID>"), std::string::npos);
    EXPECT_EQ(r.body.find("<cbc:ID>Z</cbc:ID>"), std::string::npos);
    EXPECT_EQ(r.body.find("<cac:InvoiceLine>", r.body.find("<cac:InvoiceLine>") + 1),
              std::string::npos);
  }

  // The scheme's code follows the good: art, antiques and collectors' items, sold in Q3.
  const std::string co = "detailhandel", q = "?company_id=" + co;
  for (const auto& [category, code] :
       std::vector<std::pair<std::string, std::string>>{{"art", "VATEX-EU-I"},
                                                        {"antique", "VATEX-EU-J"},
                                                        {"collectors", "VATEX-EU-J"}}) {
    const std::string id = buy(co, "Stuk " + category, "2025-07-01", "100.00", category);
    const std::int64_t tx = sell(co, id, "2025-07-15", "250.00", "");
    auto r = server_.get("/api/v1/ubl" + q + "&id=" + std::to_string(tx), admin_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("<cbc:TaxExemptionReasonCode>" + code + "<"), std::string::npos)
        << category;
    EXPECT_NE(r.body.find("<cbc:PayableAmount currencyID=\"EUR\">250.00<"), std::string::npos);
    std::ofstream(in / (category + ".xml"), std::ios::binary) << r.body;
  }

  const fs::path validators = testing::source_dir() / "tests/fixtures/validators";
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(in)) names.push_back(f.path().stem());
  ASSERT_EQ(names.size(), 6u);
  for (const auto& name : names)
    EXPECT_EQ(std::system(("xmllint --noout --schema " +
                           (validators / "ubl-2.1/maindoc/UBL-Invoice-2.1.xsd").string() + " " +
                           (in / (name + ".xml")).string() + " 2>/dev/null")
                              .c_str()),
              0)
        << name;
  ASSERT_EQ(std::system(testing::saxon_rules_command(
                            in, validators / "en16931/xslt/EN16931-UBL-validation.xslt", en)
                            .c_str()),
            0);
  ASSERT_EQ(std::system(testing::saxon_rules_command(
                            in, validators / "peppol-bis-3/xslt/PEPPOL-EN16931-UBL.xslt", peppol)
                            .c_str()),
            0);
  for (const auto& name : names) {
    EXPECT_EQ(testing::fatal_asserts(read_file(en / (name + ".xml"))), std::set<std::string>{})
        << name;
    // An NLCIUS invoice, as every invoice of the server (see the e-invoice tests).
    EXPECT_EQ(testing::fatal_asserts(read_file(peppol / (name + ".xml"))),
              std::set<std::string>{"PEPPOL-EN16931-R004"})
        << name;
  }
}

}  // namespace
}  // namespace korvanta
