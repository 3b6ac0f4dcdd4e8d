// One accountant's quarter and year over real HTTP, as a new user runs them: the first
// administrator, a BV on a shipped chart pack, its sales, purchases and bank statements of the
// third quarter, the VAT return, the reports, the e-invoices and the audit file, the annual
// report and the year-end close with the open items that must survive it. Every expected figure
// is worked out by hand below from the bookings, never taken from an answer of the server.
// A second test applies each shipped pack to a fresh company and checks that its annual-report
// mapping and its VAT return need no hand-editing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "einvoice_checks.h"
#include "testing/money_text.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;
using testing::fatal_asserts;

fs::path fixtures() { return testing::source_dir() / "tests/fixtures"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// An amount as cents text ("1234.50"), whether the answer wrote it as a decimal text or as a
// JSON number; null and absent read as zero.
std::string money(const json& v) { return testing::money_text(v); }


const std::string kBoundary = "kwartaal-grens";
const std::string kFormType = "multipart/form-data; boundary=" + kBoundary;

std::string upload_form(const std::string& file_name, const std::string& data) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
         file_name + "\"\r\ncontent-type: application/octet-stream\r\n\r\n" + data + "\r\n--" +
         kBoundary + "--\r\n";
}

// The signed-in user's side of the conversation: requests with its session, answers checked
// for their status and read as JSON.
class Session {
 public:
  explicit Session(TestServer& server) : server_(server) {}
  void sign_in(const std::string& session_id) { caller_.session_id = session_id; }
  const Caller& caller() const { return caller_; }

  RawResponse raw(const std::string& method, const std::string& target, const std::string& body = "",
                  const std::string& type = "application/json") {
    return server_.request(method, "/api/v1" + target, caller_, body, type);
  }
  json call(const std::string& method, const std::string& target, const json& body = nullptr,
            int expected = 200) {
    RawResponse r = raw(method, target, body.is_null() ? "" : body.dump());
    EXPECT_EQ(r.status, expected) << method << " " << target << ": " << r.body;
    if (r.status != expected) return json();
    return r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  }
  json get(const std::string& target) { return call("GET", target); }
  json post(const std::string& target, const json& body = json::object()) {
    return call("POST", target, body);
  }
  json upload(const std::string& target, const std::string& file_name, const std::string& data) {
    RawResponse r = raw("POST", target, upload_form(file_name, data), kFormType);
    EXPECT_EQ(r.status, 200) << target << " " << file_name << ": " << r.body;
    return r.status == 200 ? json::parse(r.body, nullptr, false) : json();
  }

 private:
  TestServer& server_;
  Caller caller_;
};

// The first administrator, created as a new installation asks for, then signed in.
void first_admin(TestServer& server, Session& s) {
  EXPECT_EQ(s.get("/auth/needs-setup"), json::parse(R"({"needs_setup":true})"));
  json created = s.post("/auth/setup", {{"username", "eigenaar"}, {"password", "Korenbloem-2025!"}});
  EXPECT_EQ(created["status"], "created");
  RawResponse login = server.request("POST", "/api/v1/auth/login", {},
                                     json{{"username", "eigenaar"}, {"password", "Korenbloem-2025!"}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  s.sign_in(json::parse(login.body)["session_id"].get<std::string>());
  EXPECT_EQ(s.get("/auth/me").is_object(), true);
}

struct Line {
  std::string account, side, amount;
  std::optional<std::string> relation = std::nullopt, invoice = std::nullopt;
};

// A booking through /journals/book; answers its number.
std::int64_t book(Session& s, const std::string& company, const std::string& journal,
                  const std::string& date, const std::string& description,
                  const std::vector<Line>& lines) {
  json body = {{"company_id", company}, {"id", 0}, {"journal_id", journal},
               {"description", description},
               {"period_number", std::stoi(date.substr(5, 2))},
               {"fiscal_year", std::stoi(date.substr(0, 4))}, {"date", date},
               {"lines", json::array()}};
  int nr = 0;
  for (const auto& l : lines) {
    json line = {{"line_nr", ++nr}, {"account_id", l.account}, {"effective_date", date},
                 {"description", description}, {"amount", l.amount}, {"debit_credit", l.side}};
    if (l.relation) line["relation_id"] = *l.relation;
    if (l.invoice) line["invoice_ref"] = *l.invoice;
    body["lines"].push_back(line);
  }
  json a = s.call("POST", "/journals/book", body);
  EXPECT_EQ(a["status"], "created") << description << ": " << a.dump();
  return a.value("id", std::int64_t{0});
}

// Every member of the VAT return answer that is a number, as cents text.
std::map<std::string, std::string> vat_boxes(const json& worksheet) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : worksheet.items())
    if (v.is_number()) out[k] = money(v);
  return out;
}

// The expected return: the members named, every other number 0.
std::map<std::string, std::string> expected_boxes(const std::map<std::string, std::string>& actual,
                                                  std::map<std::string, std::string> named) {
  for (const auto& [k, _] : actual) named.try_emplace(k, "0.00");
  return named;
}

// Trial-balance lines by account: "debit/credit/balance".
std::map<std::string, std::string> trial_lines(const json& tb) {
  std::map<std::string, std::string> out;
  for (const auto& l : tb["lines"])
    out[l["account_id"].get<std::string>()] =
        money(l["debit"]) + "/" + money(l["credit"]) + "/" + money(l["balance"]);
  return out;
}

// The chart of one pack as the quarter uses it: the accounts differ per pack, the bookings not.
struct PackCase {
  std::string pack;
  std::string revenue_high, revenue_low, revenue_eu;
  std::string cost_high, cost_low;
  // The cost and VAT accounts of an acquisition from another EU country.
  std::string eu_purchase, eu_vat;
};

void PrintTo(const PackCase& p, std::ostream* os) { *os << p.pack; }

class QuarterAndYear : public ::testing::TestWithParam<PackCase> {};

TEST_P(QuarterAndYear, BooksTheQuarterFilesTheReturnAndClosesTheYear) {
  const PackCase& p = GetParam();
  TestServer server;
  Session s(server);
  ASSERT_NO_FATAL_FAILURE(first_admin(server, s));
  const std::string co = "korenbloem";
  const std::string q = "?company_id=" + co;

  // The company, its own details and its chart.
  EXPECT_EQ(s.post("/companies", {{"id", co}, {"name", "Korenbloem B.V."}})["status"], "created");
  s.call("PUT", "/companies/" + co,
         {{"tax_ident", "NL862345678B01"}, {"street", "Molenstraat 12"}, {"city", "Deventer"},
          {"postal_code", "7411 AB"}, {"country", "NL"}, {"kvk_number", "71234568"}});
  s.post("/settings" + q, {{"company_id", co}, {"key", "company_iban"}, {"value", "NL36INGB0007654321"}});
  s.post("/coa-templates/apply", {{"company_id", co}, {"template_id", p.pack}});
  s.post("/periods?company_id=" + co + "&year=2025");
  for (const auto& [id, rate, pay, claim] :
       std::vector<std::tuple<std::string, std::string, json, json>>{
           {"21uit", "21", "15010", nullptr}, {"9uit", "9", "15020", nullptr},
           {"0uit", "0", nullptr, nullptr}, {"21in", "21", nullptr, "15200"},
           {"9in", "9", nullptr, "15220"}}) {
    json code = {{"company_id", co}, {"id", id}, {"description", "BTW " + id}, {"rate", rate}};
    if (!pay.is_null()) code["to_pay_account_id"] = pay;
    if (!claim.is_null()) code["to_claim_account_id"] = claim;
    s.post("/vat/codes", code);
  }

  // Customers and suppliers, with the bank accounts the statements will show.
  auto relation = [&](const std::string& id, const std::string& name, const std::string& country,
                      const std::optional<std::string>& vat, const std::optional<std::string>& kvk,
                      const std::string& street, const std::string& city, const std::string& zip,
                      const std::string& iban) {
    json r = {{"company_id", co}, {"id", id}, {"name", name},
              {"tax_registration_country", country},
              {"street_address", {{"street", street}, {"city", city}, {"postal_code", zip},
                                  {"country", country}}},
              {"bank_accounts", json::array({{{"account_nr", iban}}})}};
    if (vat) r["tax_ident"] = *vat;
    if (kvk) r["commerce_nr"] = *kvk;
    s.post("/relations", r);
  };
  relation("K1", "Bakkerij De Korenschoof B.V.", "NL", "NL001234567B01", "64123456",
           "Kerkstraat 3", "Zwolle", "8011 AB", "NL81RABO0312345678");
  relation("K2", "Brasserie Lumière BV", "BE", "BE0412345614", std::nullopt, "Grote Markt 7",
           "Antwerpen", "2000", "BE05731004567814");
  relation("L1", "Kantoorgroothandel Van Dijk B.V.", "NL", "NL009876543B01", "30123457",
           "Industrieweg 40", "Utrecht", "3542 AD", "NL90ABNA0456789012");
  relation("L2", "Mühlenwerk GmbH", "DE", "DE123456789", std::nullopt, "Hafenstraße 5",
           "Hamburg", "20457", "DE12500105170648489890");

  // Sales of the quarter.
  // S1: 2 000.00 at 21 % = 420.00 VAT, 2 420.00 due.
  book(s, co, "VERKOOP", "2025-07-10", "Factuur 2025-001",
       {{"13000", "Debit", "2420.00", "K1", "2025-001"}, {p.revenue_high, "Credit", "2000.00"},
        {"15010", "Credit", "420.00"}});
  // S2, two rates: 1 000.00 at 21 % = 210.00 and 500.00 at 9 % = 45.00; 1 755.00 due.
  const auto s2 = book(s, co, "VERKOOP", "2025-07-20", "Factuur 2025-002",
                       {{"13000", "Debit", "1755.00", "K1", "2025-002"},
                        {p.revenue_high, "Credit", "1000.00"}, {p.revenue_low, "Credit", "500.00"},
                        {"15010", "Credit", "210.00"}, {"15020", "Credit", "45.00"}});
  // S3, an intra-community supply to the Belgian customer: 3 000.00 without VAT.
  const auto s3 = book(s, co, "VERKOOP", "2025-08-05", "Factuur 2025-003",
                       {{"13000", "Debit", "3000.00", "K2", "2025-003"},
                        {p.revenue_eu, "Credit", "3000.00"}});
  // S4: 600.00 at 21 % = 126.00, 726.00 due, still open at the year's end.
  book(s, co, "VERKOOP", "2025-09-30", "Factuur 2025-004",
       {{"13000", "Debit", "726.00", "K1", "2025-004"}, {p.revenue_high, "Credit", "600.00"},
        {"15010", "Credit", "126.00"}});
  // Purchases. P1: 400.00 + 21 % = 84.00, 484.00. P2: 200.00 + 9 % = 18.00, 218.00.
  book(s, co, "INKOOP", "2025-07-15", "Factuur VD-7781",
       {{p.cost_high, "Debit", "400.00"}, {"15200", "Debit", "84.00"},
        {"16000", "Credit", "484.00", "L1", "VD-7781"}});
  book(s, co, "INKOOP", "2025-08-12", "Factuur VD-7802",
       {{p.cost_low, "Debit", "200.00"}, {"15220", "Debit", "18.00"},
        {"16000", "Credit", "218.00", "L1", "VD-7802"}});
  // P3, from Germany with the VAT reverse-charged to us: 1 000.00, 21 % = 210.00 owed and
  // deducted at once; 1 000.00 payable.
  book(s, co, "INKOOP", "2025-09-01", "Rechnung DE-2025-311",
       {{p.eu_purchase, "Debit", "1000.00"}, {"15200", "Debit", "210.00"},
        {p.eu_vat, "Credit", "210.00"}, {"16000", "Credit", "1000.00", "L2", "DE-2025-311"}});

  // Bank statements, one per format, each read, proposed and booked.
  struct Proposal {
    std::string description_part;
    json account, relation, invoice;
    std::string book_on;  // the counter account the user books on
  };
  json last_parse;
  auto import_and_book = [&](const std::string& file, const std::string& query,
                             const std::vector<Proposal>& expected) {
    last_parse = s.upload("/bank/parse" + q + query, file, read_file(fixtures() / "bank" / file));
    json staged = s.get("/bank/staging" + q)["items"];
    ASSERT_EQ(staged.size(), expected.size()) << file << ": " << staged.dump();
    json entries = json::array();
    for (const auto& e : expected) {
      const json* line = nullptr;
      for (const auto& st : staged)
        if (st["description"].get<std::string>().find(e.description_part) != std::string::npos)
          line = &st;
      ASSERT_NE(line, nullptr) << file << ": no line with " << e.description_part << " in "
                               << staged.dump();
      const json& l = *line;
      EXPECT_EQ(l.value("suggested_account_id", json()), e.account) << e.description_part;
      EXPECT_EQ(l.value("suggested_relation_id", json()), e.relation) << e.description_part;
      EXPECT_EQ(l.value("suggested_invoice_ref", json()), e.invoice) << e.description_part;
      json entry = {{"date", l["date"]}, {"amount", l["amount"]},
                    {"credit_debit", l["credit_debit"]}, {"description", l["description"]},
                    {"counter_account_id", e.book_on}, {"staging_id", l["id"]}};
      if (!e.relation.is_null()) entry["relation_id"] = e.relation;
      if (!e.invoice.is_null()) entry["invoice_ref"] = e.invoice;
      entries.push_back(entry);
    }
    s.post("/bank/book", {{"company_id", co}, {"journal_id", "BANK"}, {"bank_account_id", "11000"},
                          {"fiscal_year", 2025}, {"entries", entries}});
    EXPECT_EQ(s.get("/bank/staging" + q)["items"].size(), 0u) << file;
  };
  // July, MT940 with the structured :86: field: the counterparty is read from /CNTP/. The
  // capital paid in matches no relation, so it is proposed on the pack's account for unmatched
  // revenue; the user books it on equity.
  import_and_book("q3-juli.sta", "",
                  {{"aandelenkapitaal", "80000", nullptr, nullptr, "20000"},
                   {"2025-001", "13000", "K1", "2025-001", "13000"},
                   {"VD-7781", "16000", "L1", "VD-7781", "16000"}});
  {
    const json& paid = last_parse["statements"][0]["entries"][1];
    EXPECT_EQ(paid.value("counterparty_name", json()), "Bakkerij De Korenschoof B.V.");
    EXPECT_EQ(paid.value("counterparty_iban", json()), "NL81RABO0312345678");
    EXPECT_EQ(paid.value("description", json()), "Factuur 2025-001 bestelling juni");
  }
  // August, CAMT.053: a customer's payment and the bank's costs (the pack's cost fallback).
  import_and_book("q3-augustus.camt053.xml", "",
                  {{"2025-002", "13000", "K1", "2025-002", "13000"},
                   {"betalingsverkeer", "47990", nullptr, nullptr, "47990"}});
  // September, the bank's CSV export with its header row, read by the built-in profile.
  import_and_book("q3-september.csv", "&format=rabo&account_iban=NL36INGB0007654321",
                  {{"VD-7802", "16000", "L1", "VD-7802", "16000"},
                   {"2025-003", "13000", "K2", "2025-003", "13000"}});

  // The VAT return of the third quarter.
  // 1a: 2 000 + 1 000 + 600 = 3 600.00 with 420 + 210 + 126 = 756.00 VAT.
  // 1b: 500.00 with 45.00.  3b: the ICP supply, 3 000.00.
  // 4b, the purchase from Germany: 1 000.00 with 210.00.
  // 5a = 756 + 45 + 210 = 1 011.00.  5b = 84 + 18 + 210 = 312.00.  5c = 5g = 5a - 5b = 699.00.
  const json ws = s.get("/vat/ob-worksheet" + q + "&fiscal_year=2025&from_period=7&to_period=9");
  for (const char* box : {"r4a_rev", "r4a_vat", "r4b_rev", "r4b_vat"})
    EXPECT_TRUE(ws.contains(box)) << box;
  const auto boxes = vat_boxes(ws);
  EXPECT_EQ(boxes, expected_boxes(boxes, {{"r1a_rev", "3600.00"}, {"r1a_vat", "756.00"},
                                          {"r1b_rev", "500.00"},  {"r1b_vat", "45.00"},
                                          {"r3b_rev", "3000.00"}, {"r4b_rev", "1000.00"},
                                          {"r4b_vat", "210.00"},  {"r5b_vat", "312.00"},
                                          {"r5a", "1011.00"},     {"r5c", "699.00"},
                                          {"r5g", "699.00"}}));

  // Trial balance of the year, account by account (debit/credit/balance).
  // 11000: 10 000 + 2 420 - 484 + 1 755 - 45 - 218 + 1 500 = 14 928.00;
  //        debits 10 000 + 2 420 + 1 755 + 1 500 = 15 675, credits 484 + 45 + 218 = 747.
  // 13000: 2 420 + 1 755 + 3 000 + 726 = 7 901 debit, 2 420 + 1 755 + 1 500 = 5 675 credit.
  // 15200: 84 + 210 = 294.00.  16000: 484 + 218 + 1 000 = 1 702 credit, 484 + 218 paid.
  std::map<std::string, std::string> tb = {
      {"11000", "15675.00/747.00/14928.00"},
      {"13000", "7901.00/5675.00/2226.00"},
      {"15010", "0.00/756.00/-756.00"},
      {"15020", "0.00/45.00/-45.00"},
      {"15200", "294.00/0.00/294.00"},
      {"15220", "18.00/0.00/18.00"},
      {"16000", "702.00/1702.00/-1000.00"},
      {"20000", "0.00/10000.00/-10000.00"},
      {p.cost_high, "400.00/0.00/400.00"},
      {p.cost_low, "200.00/0.00/200.00"},
      {"47990", "45.00/0.00/45.00"},
      {p.revenue_high, "0.00/3600.00/-3600.00"},
      {p.revenue_low, "0.00/500.00/-500.00"},
      {p.revenue_eu, "0.00/3000.00/-3000.00"},
      {p.eu_purchase, "1000.00/0.00/1000.00"},
      {p.eu_vat, "0.00/210.00/-210.00"}};
  const std::string year = q + "&fiscal_year=2025&date=2025-12-31";
  json trial = s.get("/reports/trial-balance" + year);
  EXPECT_EQ(trial_lines(trial), tb);
  // Debits: sales 2 420 + 1 755 + 3 000 + 726 = 7 901; purchases 484 + 218 + 1 210 = 1 912;
  // bank 15 675 + 747 = 16 422. 7 901 + 1 912 + 16 422 = 26 235.00.
  EXPECT_EQ(money(trial["total_debit"]), "26235.00");
  EXPECT_EQ(money(trial["total_credit"]), "26235.00");

  // Profit and loss: revenue 3 600 + 500 + 3 000 = 7 100.00; costs 400 + 200 + 1 000 + 45
  // = 1 645.00; result 5 455.00.
  const std::string result = "5455.00";
  json pl = s.get("/reports/profit-loss" + year);
  EXPECT_EQ(money(pl["total_revenue"]), "7100.00");
  EXPECT_EQ(money(pl["total_expenses"]), "1645.00");
  EXPECT_EQ(money(pl["net_result"]), result);
  // Balance sheet: assets 14 928 + 2 226 + 294 + 18 = 17 466.00; debts and equity
  // 756 + 45 + 210 + 1 000 + 10 000 = 12 011.00, and the year's result 5 455.00 on the result
  // account's line: 17 466.00.
  json bs = s.get("/reports/balance-sheet" + year);
  EXPECT_EQ(money(bs["total_assets"]), "17466.00");
  EXPECT_EQ(money(bs["total_liabilities"]), "17466.00");

  // The e-invoices of the two-rate sale and of the ICP supply.
  {
    testing::TempDir dir;
    const fs::path in = dir.path() / "in", en = dir.path() / "en", peppol = dir.path() / "peppol";
    for (const auto& d : {in, en, peppol}) fs::create_directories(d);
    const fs::path v = fixtures() / "validators";
    std::map<std::string, std::string> invoices;
    for (const auto& [name, id] : {std::pair{"two-rates", s2}, std::pair{"icp", s3}}) {
      RawResponse r = s.raw("GET", "/ubl" + q + "&id=" + std::to_string(id));
      ASSERT_EQ(r.status, 200) << name << ": " << r.body;
      invoices[name] = r.body;
      write_file(in / (std::string(name) + ".xml"), r.body);
      EXPECT_EQ(run("xmllint --noout --schema " +
                    (v / "ubl-2.1/maindoc/UBL-Invoice-2.1.xsd").string() + " " +
                    (in / (std::string(name) + ".xml")).string() + " 2>/dev/null"),
                0)
          << name;
    }
    // 1 000.00 at 21 % and 500.00 at 9 %: 1 500.00 net, 255.00 VAT, 1 755.00 payable.
    const std::string& two = invoices["two-rates"];
    EXPECT_NE(two.find("<cbc:TaxExclusiveAmount currencyID=\"EUR\">1500.00<"), std::string::npos);
    EXPECT_NE(two.find("<cbc:TaxAmount currencyID=\"EUR\">255.00<"), std::string::npos);
    EXPECT_NE(two.find("<cbc:PayableAmount currencyID=\"EUR\">1755.00<"), std::string::npos);
    EXPECT_NE(two.find("schemeID=\"0106\">64123456<"), std::string::npos);
    // The Belgian customer is reached by its VAT number; the supply is intra-community (K).
    const std::string& icp = invoices["icp"];
    EXPECT_NE(icp.find("schemeID=\"9925\""), std::string::npos);
    EXPECT_NE(icp.find("<cbc:ID>K</cbc:ID>"), std::string::npos);
    EXPECT_NE(icp.find("VATEX-EU-IC"), std::string::npos);
    EXPECT_EQ(icp.find("<cbc:ID>Z</cbc:ID>"), std::string::npos);
    EXPECT_NE(icp.find("<cbc:PayableAmount currencyID=\"EUR\">3000.00<"), std::string::npos);

    ASSERT_EQ(run(testing::saxon_rules_command(
                  in, v / "en16931/xslt/EN16931-UBL-validation.xslt", en)),
              0);
    ASSERT_EQ(run(testing::saxon_rules_command(
                  in, v / "peppol-bis-3/xslt/PEPPOL-EN16931-UBL.xslt", peppol)),
              0);
    for (const auto& [name, _] : invoices) {
      EXPECT_EQ(fatal_asserts(read_file(en / (name + ".xml"))), std::set<std::string>{}) << name;
      // NLCIUS is the customization, which Peppol's own identifier rule does not know.
      EXPECT_EQ(fatal_asserts(read_file(peppol / (name + ".xml"))),
                std::set<std::string>{"PEPPOL-EN16931-R004"})
          << name;
    }
  }

  // The audit file of the year: valid, and read back into a new company it holds the same books.
  {
    RawResponse xaf = s.raw("GET", "/xaf/export" + q + "&year=2025");
    ASSERT_EQ(xaf.status, 200) << xaf.body;
    testing::TempDir dir;
    write_file(dir.path() / "audit.xaf", xaf.body);
    EXPECT_EQ(run("xmllint --noout --schema " +
                  (fixtures() / "xaf-3.2/XmlAuditfileFinancieel3.2.xsd").string() + " " +
                  (dir.path() / "audit.xaf").string() + " 2>/dev/null"),
              0);
    json imported = s.upload("/xaf/import?company_id=kopie", "audit.xaf", xaf.body);
    EXPECT_EQ(imported["status"], "imported");
    json copy = s.get("/reports/trial-balance?company_id=kopie&fiscal_year=2025&date=2025-12-31");
    EXPECT_EQ(trial_lines(copy), trial_lines(trial));
    EXPECT_EQ(money(copy["total_debit"]), money(trial["total_debit"]));
  }

  // The annual report on the legal form's template with the accounts assigned automatically:
  // nothing left over, balanced whether the result is shown apart or in equity.
  s.post("/annual-report/apply-template" + q + "&legal_form=bv");
  json assigned = s.post("/annual-report/auto-assign-mappings", {{"company_id", co}});
  EXPECT_EQ(assigned["skipped_no_match"], 0) << assigned.dump();
  auto annual_report = [&](const std::string& when, int year, const std::string& year_result) {
    for (const char* destination : {"false", "true"}) {
      json doc = s.get("/annual-report/generate" + q + "&fiscal_year=" + std::to_string(year) +
                       "&post_result_destination=" + destination);
      const json& check = doc["balance"]["check"];
      EXPECT_EQ(check["balanced_current"], true) << when << " " << destination << ": " << check.dump();
      EXPECT_EQ(money(check["diff_current"]), "0.00") << when << " " << destination;
      // Both sides as on the balance sheet: assets 14 928 + 2 226 + 294 + 18 = 17 466.00;
      // debts 756 + 45 + 210 + 1 000 = 2 011 and equity 10 000 + the result 5 455, together
      // 17 466.00, whether the result stands apart or inside equity, and so in the new year.
      EXPECT_EQ(money(check["assets_current"]), "17466.00") << when << " " << destination;
      EXPECT_EQ(money(check["liabilities_current"]), "17466.00") << when << " " << destination;
      EXPECT_EQ(money(doc["profit_loss"]["result_before_tax"]["current"]), year_result)
          << when << " " << destination;
    }
  };
  annual_report("before the close", 2025, result);

  // The year-end close, and the new year's open items equal to its ledger.
  json closed = s.post("/yearend/2025/close" + q);
  EXPECT_FALSE(closed.is_null());
  annual_report("after the close", 2025, result);
  // The closing booking moved the result to equity: the balance sheet still balances, and the
  // result account's line, now 0, is left out.
  json bs_closed = s.get("/reports/balance-sheet" + year);
  EXPECT_EQ(money(bs_closed["total_assets"]), "17466.00");
  EXPECT_EQ(money(bs_closed["total_liabilities"]), "17466.00");
  for (const char* side : {"assets", "liabilities"})
    for (const auto& l : bs_closed[side]) EXPECT_NE(l["account_id"], "99998") << side;
  // The new year opens with the same balance and no result of its own yet.
  annual_report("the new year", 2026, "0.00");
  json tb26 = s.get("/reports/trial-balance" + q + "&fiscal_year=2026&date=2026-12-31");
  auto balance26 = [&](const std::string& account) {
    for (const auto& l : tb26["lines"])
      if (l["account_id"] == account) return money(l["balance"]);
    return std::string("none");
  };
  // Opening balances: the bank 14 928.00 and the debtors 726 (K1) + 1 500 (K2) = 2 226.00.
  EXPECT_EQ(balance26("11000"), "14928.00");
  EXPECT_EQ(balance26("13000"), "2226.00");

  json debtors = s.get("/reports/debtors" + q + "&fiscal_year=2026");
  std::map<std::string, std::string> open;
  for (const auto& i : debtors["items"]) open[i["relation_id"].get<std::string>()] = money(i["balance"]);
  EXPECT_EQ(open, (std::map<std::string, std::string>{{"K1", "726.00"}, {"K2", "1500.00"}}));
  EXPECT_EQ(money(debtors["total_open"]), "2226.00");
  json creditors = s.get("/reports/creditors" + q + "&fiscal_year=2026");
  // The German supplier's invoice is the one open payable: 1 000.00.
  EXPECT_EQ(money(creditors["total_open"]), "1000.00") << creditors.dump();
  json aging = s.get("/reports/aging" + q + "&fiscal_year=2026&type=debtors");
  EXPECT_EQ(money(aging["totals"]["total"]), "2226.00") << aging.dump();
  // Open items per invoice: 2025-004 of K1 (726.00) and what is left of 2025-003 of K2.
  json items = s.get("/bank/open-items" + q + "&kind=debtor");
  std::map<std::string, std::string> per_invoice;
  for (const auto& i : items["items"]) per_invoice[i["invoice_ref"].get<std::string>()] = money(i["open_amount"]);
  EXPECT_EQ(per_invoice,
            (std::map<std::string, std::string>{{"2025-003", "1500.00"}, {"2025-004", "726.00"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Packs, QuarterAndYear,
    ::testing::Values(
        PackCase{"algemeen", "80000", "80001", "80003", "45200", "40000", "40050", "15630"},
        PackCase{"groothandel", "80000", "80010", "80003", "40000", "40010", "40050", "15630"}),
    [](const auto& info) { return info.param.pack; });

// Every shipped pack, applied to a fresh company: the annual report's automatic assignment
// leaves no account unmapped, and a sale at 21 % lands in box 1a of the return.
TEST(ShippedPacks, MapEveryAccountAndPutASaleAtTheHighRateIn1a) {
  TestServer server;
  Session s(server);
  ASSERT_NO_FATAL_FAILURE(first_admin(server, s));
  std::vector<fs::path> packs;
  for (const auto& f : fs::directory_iterator(testing::source_dir() / "src/coa_templates/packs"))
    if (f.path().extension() == ".json" && f.path().stem() != "schema") packs.push_back(f.path());
  std::sort(packs.begin(), packs.end());
  ASSERT_EQ(packs.size(), 10u);
  for (const auto& file : packs) {
    const json pack = json::parse(read_file(file));
    const auto id = pack["id"].get<std::string>();
    SCOPED_TRACE(id);
    const std::string co = "pack-" + id;
    const std::string q = "?company_id=" + co;
    s.post("/companies", {{"id", co}, {"name", "Pakket " + id}});
    s.post("/coa-templates/apply", {{"company_id", co}, {"template_id", id}});
    s.post("/periods" + q + "&year=2025");
    s.post("/annual-report/apply-template" + q + "&legal_form=bv");
    json first = s.post("/annual-report/auto-assign-mappings", {{"company_id", co}});
    EXPECT_EQ(first["skipped_no_match"], 0) << first.dump();
    // A second run finds every account of the pack mapped.
    json again = s.post("/annual-report/auto-assign-mappings", {{"company_id", co}});
    EXPECT_EQ(again["added"], 0);
    EXPECT_EQ(again["skipped_no_match"], 0);
    EXPECT_EQ(again["skipped_already_mapped"], pack["accounts"].size()) << again.dump();

    // The pack's first revenue account at the high rate and its VAT account for it.
    std::string revenue, vat;
    for (const auto& a : pack["accounts"]) {
      if (revenue.empty() && a.value("default_vat_code", json()) == "21uit")
        revenue = a["id"].get<std::string>();
      const auto name = a["description"]["nl"].get<std::string>();
      if (vat.empty() && name.find("af te dragen hoog") != std::string::npos)
        vat = a["id"].get<std::string>();
    }
    ASSERT_FALSE(revenue.empty());
    // 100.00 at 21 % = 21.00 VAT, 121.00 due; a pack without VAT accounts books the revenue only.
    std::vector<Line> lines = {{"13000", "Debit", vat.empty() ? "100.00" : "121.00"},
                               {revenue, "Credit", "100.00"}};
    if (!vat.empty()) lines.push_back({vat, "Credit", "21.00"});
    book(s, co, "VERKOOP", "2025-02-10", "Factuur 2025-001", lines);
    const auto boxes =
        vat_boxes(s.get("/vat/ob-worksheet" + q + "&fiscal_year=2025&from_period=1&to_period=3"));
    const std::string tax = vat.empty() ? "0.00" : "21.00";
    EXPECT_EQ(boxes, expected_boxes(boxes, {{"r1a_rev", "100.00"}, {"r1a_vat", tax},
                                            {"r5a", tax}, {"r5c", tax}, {"r5g", tax}}));

    // A statement of a company without relations: every line falls back to the pack's
    // accounts for unmatched costs and revenue.
    std::set<std::string> accounts;
    for (const auto& a : pack["accounts"]) accounts.insert(a["id"].get<std::string>());
    s.upload("/bank/parse" + q, "q3-juli.sta", read_file(fixtures() / "bank/q3-juli.sta"));
    const json staged = s.get("/bank/staging" + q)["items"];
    ASSERT_EQ(staged.size(), 3u) << staged.dump();
    for (const auto& l : staged) {
      const json fallback = pack["settings"][l["credit_debit"] == "Debit" ? "default_debit_account"
                                                                          : "default_credit_account"];
      ASSERT_TRUE(accounts.contains(fallback.get<std::string>()));
      EXPECT_EQ(l.value("suggested_account_id", json()), fallback) << l.dump();
    }
    // Booking a line on an account the company lacks is refused, and the line stays open.
    ASSERT_FALSE(accounts.contains("80002"));
    const json& line = staged[0];
    RawResponse refused = s.raw(
        "POST", "/bank/book",
        json{{"company_id", co}, {"journal_id", "BANK"}, {"bank_account_id", "11000"},
             {"fiscal_year", 2025},
             {"entries", {{{"date", line["date"]}, {"amount", line["amount"]},
                           {"credit_debit", line["credit_debit"]},
                           {"description", line["description"]}, {"counter_account_id", "80002"},
                           {"staging_id", line["id"]}}}}}
            .dump());
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_NE(refused.body.find("80002"), std::string::npos) << refused.body;
    EXPECT_EQ(s.get("/bank/staging" + q)["items"].size(), 3u);
  }
}

}  // namespace
}  // namespace korvanta
