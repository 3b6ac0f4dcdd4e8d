// The trades' quarters over real HTTP, each on its shipped chart pack and nothing made by hand:
// a builder, a wholesaler, a physiotherapy practice and a sole trader under the small-business
// scheme book their quarter as a new user would, and the VAT return answers box by box what the
// law gives for it; the e-invoices of their sales without VAT (reverse charge, export,
// intra-community supply, exempt care, the scheme) and of a plain sale pass the UBL schema and
// both rule sets. Every figure is worked out by hand beside the bookings.
#include <gtest/gtest.h>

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
#include "core/date.h"
#include "einvoice_checks.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

struct Entry {
  std::string account, side, amount;
  std::optional<std::string> relation = std::nullopt;
};

// One company of one trade, driven by the installation's administrator.
class Trade {
 public:
  Trade(TestServer& server, const Caller& root, std::string company, const std::string& pack)
      : server_(server), root_(root), co_(std::move(company)) {
    EXPECT_EQ(post("/companies", {{"id", co_}, {"name", co_ + " B.V."}}).value("status", ""),
              "created");
    call("PUT", "/companies/" + co_,
         {{"tax_ident", "NL859876543B01"}, {"street", "Havenweg 4"}, {"city", "Amersfoort"},
          {"postal_code", "3821 AB"}, {"country", "NL"}, {"kvk_number", "72345671"}});
    setting("company_iban", "NL36INGB0007654321");
    apply(pack);
    post("/periods?year=2026", json::object());
  }

  json call(const std::string& method, const std::string& target, const json& body,
            int expected = 200) {
    const std::string sep = target.find('?') == std::string::npos ? "?" : "&";
    RawResponse r = server_.request(method, "/api/v1" + target + sep + "company_id=" + co_, root_,
                                    body.is_null() ? "" : body.dump());
    EXPECT_EQ(r.status, expected) << method << " " << target << ": " << r.body;
    return r.body.empty() ? json() : json::parse(r.body, nullptr, false);
  }
  json post(const std::string& target, json body) {
    if (body.is_object() && target != "/companies") body["company_id"] = co_;
    return call("POST", target, body);
  }
  json get(const std::string& target) { return call("GET", target, nullptr); }

  void apply(const std::string& pack) { post("/coa-templates/apply", {{"template_id", pack}}); }
  void setting(const std::string& key, const std::string& value) {
    post("/settings", {{"key", key}, {"value", value}});
  }
  void vat_code(const std::string& id, const std::string& rate, const std::string& pay) {
    post("/vat/codes", {{"id", id}, {"description", "BTW " + id}, {"rate", rate},
                        {"to_pay_account_id", pay}});
  }
  void relation(const std::string& id, const std::string& name, const std::string& country,
                const std::optional<std::string>& vat, const std::optional<std::string>& kvk,
                const std::string& street, const std::string& city, const std::string& zip) {
    json r = {{"id", id}, {"name", name}, {"tax_registration_country", country},
              {"street_address",
               {{"street", street}, {"city", city}, {"postal_code", zip}, {"country", country}}},
              {"bank_accounts", json::array()}};
    if (vat) r["tax_ident"] = *vat;
    if (kvk) r["commerce_nr"] = *kvk;
    post("/relations", r);
  }

  // A booking through /journals/book; answers its number.
  std::int64_t book(const std::string& journal, const std::string& date,
                    const std::string& description, const std::vector<Entry>& lines) {
    json body = {{"id", 0},
                 {"journal_id", journal},
                 {"description", description},
                 {"period_number", std::stoi(date.substr(5, 2))},
                 {"fiscal_year", 2026},
                 {"date", date},
                 {"lines", json::array()}};
    int nr = 0;
    for (const auto& l : lines) {
      json line = {{"line_nr", ++nr}, {"account_id", l.account}, {"effective_date", date},
                   {"description", description}, {"amount", l.amount}, {"debit_credit", l.side}};
      if (l.relation) line["relation_id"] = *l.relation;
      body["lines"].push_back(line);
    }
    json a = post("/journals/book?force=true", body);
    EXPECT_EQ(a.value("status", ""), "created") << description << ": " << a.dump();
    return a.value("id", std::int64_t{0});
  }

  // The quarter's return: every number of the answer as cents text.
  std::map<std::string, std::string> boxes(int quarter) {
    const json w = get("/vat/ob-worksheet?fiscal_year=2026&from_period=" +
                       std::to_string(quarter * 3 - 2) + "&to_period=" +
                       std::to_string(quarter * 3));
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : w.items())
      if (v.is_number()) out[k] = cents(v.get<double>());
    return out;
  }

  RawResponse invoice(std::int64_t id) {
    return server_.get("/api/v1/ubl?company_id=" + co_ + "&id=" + std::to_string(id), root_);
  }

  static std::string cents(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", d);
    return std::string(buf) == "-0.00" ? "0.00" : buf;
  }

 private:
  TestServer& server_;
  const Caller& root_;
  std::string co_;
};

// The figures named, every other number of the answer 0.
std::map<std::string, std::string> only(const std::map<std::string, std::string>& actual,
                                        std::map<std::string, std::string> named) {
  for (const auto& [k, _] : actual) named.try_emplace(k, "0.00");
  return named;
}

using testing::read_file;

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// The subtotal of one category as the writer lays it out, with its reason.
std::string untaxed_category(const std::string& id, const std::optional<std::string>& code,
                             const std::string& reason) {
  std::string s = "        <cbc:ID>" + id + "</cbc:ID>\n        <cbc:Percent>0.00</cbc:Percent>\n";
  if (code) s += "        <cbc:TaxExemptionReasonCode>" + *code + "</cbc:TaxExemptionReasonCode>\n";
  return s + "        <cbc:TaxExemptionReason>" + reason + "</cbc:TaxExemptionReason>\n";
}

class TradeQuarters : public ::testing::Test {
 protected:
  void SetUp() override { root_ = server_.login(server_.add_user("root", "default", "Admin")); }

  // Writes the invoice for the validators and checks it against the UBL schema.
  std::string keep_invoice(Trade& t, std::int64_t id, const std::string& name) {
    RawResponse r = t.invoice(id);
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    std::ofstream(in_ / (name + ".xml"), std::ios::binary) << r.body;
    EXPECT_EQ(run("xmllint --noout --schema " + (validators_ / "ubl-2.1/maindoc/UBL-Invoice-2.1.xsd").string() +
                  " " + (in_ / (name + ".xml")).string() + " 2>/dev/null"),
              0)
        << name;
    return r.body;
  }

  TestServer server_;
  Caller root_;
  testing::TempDir dir_;
  const fs::path in_ = dir_.path() / "in";
  const fs::path validators_ = testing::source_dir() / "tests/fixtures/validators";
};

TEST_F(TradeQuarters, EveryBoxOfEveryTradeAndItsInvoices) {
  fs::create_directories(in_);
  std::map<std::string, std::set<std::string>> peppol_expected;  // beyond R004

  // ---- The builder, Q1 2026.
  Trade bouw(server_, root_, "bouwbedrijf", "bouw");
  bouw.vat_code("21uit", "21", "15010");
  bouw.vat_code("9uit", "9", "15020");
  bouw.relation("HA", "Hoofdaannemer Bouwgroep B.V.", "NL", "NL001122334B01", "30111222",
                "Bouwweg 1", "Utrecht", "3542 AA");
  bouw.relation("PV", "Praktijk Verhoeven B.V.", "NL", "NL004455667B01", "30333444",
                "Laan 20", "Zeist", "3701 BB");
  bouw.relation("WK", "W. Klaassen", "NL", std::nullopt, std::nullopt, "Dorpsstraat 8",
                "Baarn", "3741 AC");
  bouw.relation("OA", "Onderaannemer Stuc B.V.", "NL", "NL007788990B01", "30555666",
                "Kalkweg 3", "Nijkerk", "3861 CD");
  // Work at 21 %: 5 000.00 + 1 050.00; materials passed on 2 000.00 + 420.00; a credit note of
  // 500.00 + 105.00: 1a 6 500 / 1 365.
  const auto work = bouw.book("VERKOOP", "2026-01-12", "Factuur 2026-001 verbouwing kantoor",
                              {{"80000", "Credit", "5000.00"}, {"15010", "Credit", "1050.00"},
                               {"13000", "Debit", "6050.00", "PV"}});
  bouw.book("VERKOOP", "2026-02-03", "Factuur 2026-004 doorberekende materialen",
            {{"80050", "Credit", "2000.00"}, {"15010", "Credit", "420.00"},
             {"13000", "Debit", "2420.00", "PV"}});
  bouw.book("VERKOOP", "2026-03-02", "Creditnota 2026-C01 meerwerk vervallen",
            {{"80000", "Debit", "500.00"}, {"15010", "Debit", "105.00"},
             {"13000", "Credit", "605.00", "PV"}});
  // Renovation of a dwelling at 9 %: 4 000.00 + 360.00: 1b 4 000 / 360.
  bouw.book("VERKOOP", "2026-02-16", "Factuur 2026-005 schilderwerk woning",
            {{"80010", "Credit", "4000.00"}, {"15020", "Credit", "360.00"},
             {"13000", "Debit", "4360.00", "WK"}});
  // Subcontracting for a main contractor, VAT reverse-charged: 12 000.00 + 8 500.00: 1e 20 500.
  const auto reverse_charged =
      bouw.book("VERKOOP", "2026-01-30", "Factuur 2026-002 onderaanneming project Oost",
                {{"80020", "Credit", "12000.00"}, {"13000", "Debit", "12000.00", "HA"}});
  bouw.book("VERKOOP", "2026-03-27", "Factuur 2026-009 onderaanneming project West",
            {{"80020", "Credit", "8500.00"}, {"13000", "Debit", "8500.00", "HA"}});
  // Plastering bought from a subcontractor, VAT reverse-charged to us: 5 000.00, 1 050.00 due
  // (2a) and deductible (5b). Materials 6 000.00 + 1 260.00 and fuel 2 000.00 + 420.00:
  // 5b = 1 050 + 1 260 + 420 = 2 730.
  bouw.book("INKOOP", "2026-02-10", "Stucwerk onderaannemer",
            {{"40100", "Debit", "5000.00"}, {"16000", "Credit", "5000.00", "OA"},
             {"15200", "Debit", "1050.00"}, {"15620", "Credit", "1050.00"}});
  bouw.book("INKOOP", "2026-01-20", "Bouwmaterialen",
            {{"40000", "Debit", "6000.00"}, {"15200", "Debit", "1260.00"},
             {"16000", "Credit", "7260.00"}});
  bouw.book("INKOOP", "2026-03-05", "Brandstof kwartaal",
            {{"44100", "Debit", "2000.00"}, {"15200", "Debit", "420.00"},
             {"16000", "Credit", "2420.00"}});
  // Payroll, a payment received and a correction between two cost accounts: no box.
  bouw.book("MEMO", "2026-01-31", "Lonen januari",
            {{"46100", "Debit", "8000.00"}, {"46200", "Debit", "1500.00"},
             {"11000", "Credit", "9500.00"}});
  bouw.book("BANK", "2026-02-12", "Ontvangst factuur 2026-001",
            {{"11000", "Debit", "6050.00"}, {"13000", "Credit", "6050.00", "PV"}});
  bouw.book("MEMO", "2026-03-31", "Correctie: gereedschap geboekt als verbruik",
            {{"40200", "Debit", "180.00"}, {"40300", "Credit", "180.00"}});
  // 5a = 1 365 + 360 + 1 050 = 2 775; 5c = 5g = 2 775 - 2 730 = 45.
  const auto bouw_q1 = bouw.boxes(1);
  EXPECT_EQ(bouw_q1, only(bouw_q1, {{"r1a_rev", "6500.00"}, {"r1a_vat", "1365.00"},
                                    {"r1b_rev", "4000.00"}, {"r1b_vat", "360.00"},
                                    {"r1e_rev", "20500.00"}, {"r2a_rev", "5000.00"},
                                    {"r2a_vat", "1050.00"}, {"r5b_vat", "2730.00"},
                                    {"r5a", "2775.00"}, {"r5c", "45.00"}, {"r5g", "45.00"}}));
  const std::string standard = keep_invoice(bouw, work, "bouw-standard");
  EXPECT_NE(standard.find("<cbc:ID>S</cbc:ID>"), std::string::npos);
  const std::string ae = keep_invoice(bouw, reverse_charged, "bouw-reverse-charge");
  EXPECT_NE(ae.find(untaxed_category("AE", "VATEX-EU-AE", "Btw verlegd")), std::string::npos)
      << ae;
  EXPECT_NE(ae.find("<cbc:CompanyID>NL001122334B01</cbc:CompanyID>"), std::string::npos);
  EXPECT_EQ(ae.find("<cbc:ID>Z</cbc:ID>"), std::string::npos);
  // Reverse-charged to a private customer, who has no VAT number to account for it under.
  const auto no_number =
      bouw.book("VERKOOP", "2026-03-30", "Factuur 2026-010 onderaanneming zonder btw-nummer",
                {{"80020", "Credit", "300.00"}, {"13000", "Debit", "300.00", "WK"}});
  RawResponse refused = bouw.invoice(no_number);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json::parse(refused.body).value("error_key", ""),
            "error.ubl.buyer_vat_number_missing")
      << refused.body;
  EXPECT_EQ(json::parse(refused.body)["error_params"],
            json::parse(R"({"category":"AE","relation_id":"WK"})"));

  // ---- The wholesaler, Q2 2026.
  Trade groot(server_, root_, "groothandel", "groothandel");
  groot.vat_code("21uit", "21", "15010");
  groot.relation("RD", "Retail Dijkstra B.V.", "NL", "NL002233445B01", "30777888",
                 "Marktplein 5", "Amersfoort", "3811 AB");
  groot.relation("MH", "Metaalhandel Oost B.V.", "NL", "NL003344556B01", "30999000",
                 "Schrootweg 9", "Deventer", "7418 BC");
  groot.relation("BE", "Groothandel Peeters NV", "BE", "BE0477472701", std::nullopt,
                 "Meir 12", "Antwerpen", "2000");
  groot.relation("NO", "Fjord Handel AS", "NO", "NO987654321MVA", std::nullopt,
                 "Bryggen 4", "Bergen", "5003");
  groot.relation("DE", "Werkzeug Schulz GmbH", "DE", "DE129273398", std::nullopt,
                 "Ring 5", "Köln", "50667");
  groot.relation("US", "Cloudware Inc.", "US", std::nullopt, std::nullopt, "1 Market St",
                 "San Francisco", "94105");
  // A sale of 10 000.00 + 2 100.00, paid within the discount term: 2 % off, 200.00 and its
  // 42.00 of VAT: 1a 9 800 / 2 058.
  groot.book("VERKOOP", "2026-04-08", "Factuur 2026-101",
             {{"80000", "Credit", "10000.00"}, {"15010", "Credit", "2100.00"},
              {"13000", "Debit", "12100.00", "RD"}});
  groot.book("MEMO", "2026-04-20", "Betalingskorting 2 % factuur 2026-101",
             {{"80800", "Debit", "200.00"}, {"15010", "Debit", "42.00"},
              {"13000", "Credit", "242.00", "RD"}});
  // Scrap metal sold under the domestic reverse charge: 1e 12 000.
  const auto groot_ae = groot.book("VERKOOP", "2026-05-06", "Factuur 2026-107 schroot",
                                   {{"80020", "Credit", "12000.00"},
                                    {"13000", "Debit", "12000.00", "MH"}});
  // Goods to Belgium (3b 8 000) and to Norway (3a 5 000).
  const auto icp = groot.book("VERKOOP", "2026-05-12", "Factuur 2026-110 levering Antwerpen",
                              {{"80003", "Credit", "8000.00"}, {"13000", "Debit", "8000.00", "BE"}});
  const auto export_sale =
      groot.book("VERKOOP", "2026-06-02", "Factuur 2026-115 export Bergen",
                 {{"80004", "Credit", "5000.00"}, {"13000", "Debit", "5000.00", "NO"}});
  // Goods acquired from Germany, 10 000.00 with 2 100.00 reverse-charged (4b, and 5b), and
  // software services from the US, 1 500.00 with 315.00 (4a, and 5b).
  groot.book("INKOOP", "2026-04-14", "Inkoop gereedschap Köln",
             {{"40050", "Debit", "10000.00"}, {"16000", "Credit", "10000.00", "DE"},
              {"15200", "Debit", "2100.00"}, {"15630", "Credit", "2100.00"}});
  groot.book("INKOOP", "2026-06-01", "Licenties Cloudware Q2",
             {{"40070", "Debit", "1500.00"}, {"16000", "Credit", "1500.00", "US"},
              {"15200", "Debit", "315.00"}, {"15640", "Credit", "315.00"}});
  // A bad debt of an invoice of 1 000.00 + 210.00 written off; its VAT comes back in 5b.
  groot.book("MEMO", "2026-06-30", "Oninbare vordering faillissement afnemer",
             {{"47820", "Debit", "1000.00"}, {"15200", "Debit", "210.00"},
              {"13000", "Credit", "1210.00", "RD"}});
  // 5a = 2 058 + 315 + 2 100 = 4 473; 5b = 2 100 + 315 + 210 = 2 625; 5c = 5g = 1 848.
  const auto groot_q2 = groot.boxes(2);
  EXPECT_EQ(groot_q2, only(groot_q2, {{"r1a_rev", "9800.00"}, {"r1a_vat", "2058.00"},
                                      {"r1e_rev", "12000.00"}, {"r3a_rev", "5000.00"},
                                      {"r3b_rev", "8000.00"}, {"r4a_rev", "1500.00"},
                                      {"r4a_vat", "315.00"}, {"r4b_rev", "10000.00"},
                                      {"r4b_vat", "2100.00"}, {"r5b_vat", "2625.00"},
                                      {"r5a", "4473.00"}, {"r5c", "1848.00"},
                                      {"r5g", "1848.00"}}));
  const std::string ae2 = keep_invoice(groot, groot_ae, "groothandel-reverse-charge");
  EXPECT_NE(ae2.find(untaxed_category("AE", "VATEX-EU-AE", "Btw verlegd")), std::string::npos);
  const std::string k = keep_invoice(groot, icp, "groothandel-icp");
  EXPECT_NE(k.find(untaxed_category("K", "VATEX-EU-IC", "Intracommunautaire levering")),
            std::string::npos);
  const std::string g = keep_invoice(groot, export_sale, "groothandel-export");
  EXPECT_NE(g.find(untaxed_category("G", "VATEX-EU-G", "Export buiten de EU")),
            std::string::npos)
      << g;
  // The Norwegian buyer has neither a KvK number nor a VAT number under a scheme of the
  // address list, nor an e-mail address: no electronic address.
  EXPECT_EQ(g.find("<cac:AccountingCustomerParty>\n    <cac:Party>\n      <cbc:EndpointID"),
            std::string::npos);
  peppol_expected["groothandel-export"] = {"PEPPOL-EN16931-R010"};

  // ---- The physiotherapy practice, Q1 2026.
  Trade zorg(server_, root_, "fysiopraktijk", "zorg");
  zorg.vat_code("21uit", "21", "15010");
  zorg.relation("ZV", "Zorgverzekeraar Midden U.A.", "NL", std::nullopt, "30123123",
                "Postbus 100", "Utrecht", "3500 AA");
  zorg.relation("SP", "Sportschool Fit B.V.", "NL", "NL005566778B01", "30321321", "Sportlaan 2",
                "Utrecht", "3521 AB");
  // Exempt care declared to the insurer: in no box.
  const auto care = zorg.book("VERKOOP", "2026-01-31", "Declaratie januari",
                              {{"80000", "Credit", "6800.00"}, {"13100", "Debit", "6800.00", "ZV"}});
  // Taxed sales of support braces, 250.00 + 52.50 and 40.00 + 8.40: 1a 290 / 60.90.
  zorg.book("VERKOOP", "2026-02-11", "Verkoop braces",
            {{"80010", "Credit", "250.00"}, {"15010", "Credit", "52.50"},
             {"13000", "Debit", "302.50", "SP"}});
  zorg.book("VERKOOP", "2026-03-09", "Verkoop tape",
            {{"80010", "Credit", "40.00"}, {"15010", "Credit", "8.40"},
             {"13000", "Debit", "48.40", "SP"}});
  // The braces bought, 162.00 + 34.02 deductible (5b); the costs of the care gross, their VAT
  // a cost.
  zorg.book("INKOOP", "2026-01-15", "Inkoop braces",
            {{"40100", "Debit", "162.00"}, {"15200", "Debit", "34.02"},
             {"16000", "Credit", "196.02"}});
  zorg.book("INKOOP", "2026-01-05", "Praktijksoftware kwartaal",
            {{"45400", "Debit", "120.95"}, {"16000", "Credit", "120.95"}});
  zorg.book("INKOOP", "2026-02-02", "Schoonmaak praktijk",
            {{"43300", "Debit", "242.00"}, {"16000", "Credit", "242.00"}});
  // 5a = 60.90; 5c = 5g = 60.90 - 34.02 = 26.88.
  const auto zorg_q1 = zorg.boxes(1);
  EXPECT_EQ(zorg_q1, only(zorg_q1, {{"r1a_rev", "290.00"}, {"r1a_vat", "60.90"},
                                    {"r5b_vat", "34.02"}, {"r5a", "60.90"}, {"r5c", "26.88"},
                                    {"r5g", "26.88"}}));
  const std::string exempt = keep_invoice(zorg, care, "zorg-exempt");
  EXPECT_NE(exempt.find(untaxed_category("E", std::nullopt,
                                         "Vrijgestelde prestatie (artikel 11 Wet OB 1968)")),
            std::string::npos)
      << exempt;

  // ---- A sole trader under the small-business scheme, 2026.
  Trade kor(server_, root_, "ontwerpstudio", "creatief");
  kor.relation("UG", "Uitgeverij Gorter B.V.", "NL", "NL006677889B01", "30456456",
               "Singel 40", "Amsterdam", "1015 AB");
  EXPECT_EQ(kor.post("/kor/enable", {{"start_date", "2026-01-01"}}).value("status", ""),
            "enabled");
  const auto under_kor = kor.book("VERKOOP", "2026-03-18", "Factuur 2026-007 huisstijl",
                                  {{"80000", "Credit", "3200.00"},
                                   {"13000", "Debit", "3200.00", "UG"}});
  const std::string kor_text =
      untaxed_category("E", std::nullopt,
                       "Vrijgesteld van btw: kleineondernemersregeling (artikel 25 Wet OB 1968)");
  EXPECT_NE(keep_invoice(kor, under_kor, "creatief-kor").find(kor_text), std::string::npos);
  // Switched off, the scheme keeps its last day: the invoices of its period stay exempt under
  // it, a sale after that day without VAT is no longer.
  kor.post("/kor/disable", {{"reason", "drempel overschreden"}});
  EXPECT_EQ(kor.get("/settings/get?key=kor_end_date").value("value", ""), core::today_local().to_string());
  EXPECT_NE(kor.invoice(under_kor).body.find(kor_text), std::string::npos);
  kor.setting("kor_end_date", "2026-09-30");
  const auto after = kor.book("VERKOOP", "2026-10-15", "Factuur 2026-031",
                              {{"80000", "Credit", "900.00"}, {"13000", "Debit", "900.00", "UG"}});
  const std::string after_xml = kor.invoice(after).body;
  EXPECT_NE(after_xml.find("<cbc:ID>Z</cbc:ID>"), std::string::npos) << after_xml;
  EXPECT_EQ(after_xml.find("kleineondernemersregeling"), std::string::npos);
  EXPECT_NE(kor.invoice(under_kor).body.find(kor_text), std::string::npos);

  // ---- The official rule sets over every invoice kept.
  const fs::path en = dir_.path() / "en", peppol = dir_.path() / "peppol";
  fs::create_directories(en);
  fs::create_directories(peppol);
  ASSERT_EQ(run(testing::saxon_rules_command(
                in_, validators_ / "en16931/xslt/EN16931-UBL-validation.xslt", en)),
            0);
  ASSERT_EQ(run(testing::saxon_rules_command(
                in_, validators_ / "peppol-bis-3/xslt/PEPPOL-EN16931-UBL.xslt", peppol)),
            0);
  int checked = 0;
  for (const auto& file : fs::directory_iterator(in_)) {
    const std::string name = file.path().filename().string();
    const std::string stem = file.path().stem().string();
    ++checked;
    EXPECT_EQ(testing::fatal_asserts(read_file(en / name)), std::set<std::string>{}) << name;
    std::set<std::string> expected{"PEPPOL-EN16931-R004"};
    expected.insert(peppol_expected[stem].begin(), peppol_expected[stem].end());
    EXPECT_EQ(testing::fatal_asserts(read_file(peppol / name)), expected) << name;
  }
  EXPECT_EQ(checked, 7);
}

// The pack's new rows reach a company that applied it before they existed, when it applies the
// pack again; a quarter filed before keeps its figures, its worksheet shows the new box.
TEST_F(TradeQuarters, APackAppliedAgainAddsTheRowsTheCompanyLacks) {
  Trade bouw(server_, root_, "aannemer", "bouw");
  server_.exec("DELETE FROM ob_rubriek_mapping WHERE company_id = 'aannemer' AND "
               "rubriek = 'r2a_revenue'");
  bouw.book("INKOOP", "2026-02-10", "Stucwerk onderaannemer",
            {{"40100", "Debit", "5000.00"}, {"16000", "Credit", "5000.00"},
             {"15200", "Debit", "1050.00"}, {"15620", "Credit", "1050.00"}});
  const auto before = bouw.boxes(1);
  EXPECT_EQ(before.at("r2a_rev"), "0.00");
  EXPECT_EQ(before.at("r2a_vat"), "1050.00");
  json filed = bouw.get("/vat/ob-worksheet?fiscal_year=2026&from_period=1&to_period=3");
  bouw.post("/vat/return-status", {{"fiscal_year", 2026},
                                   {"period_type", "quarter"},
                                   {"period_number", 1},
                                   {"rubrieken", filed}});

  bouw.apply("bouw");
  const json mapping = bouw.get("/vat/ob-mapping");
  bool found = false;
  for (const auto& item : mapping["items"])
    if (item["rubriek"] == "r2a_revenue") {
      found = true;
      EXPECT_EQ(item["account_ids"], json::array({"40100"}));
      EXPECT_EQ(item["description"],
                "2a Leveringen/diensten waarbij de omzetbelasting naar u is verlegd");
    }
  EXPECT_TRUE(found) << mapping.dump();
  EXPECT_EQ(bouw.boxes(1).at("r2a_rev"), "5000.00");
  const json list = bouw.get("/vat/return-status?fiscal_year=2026");
  ASSERT_EQ(list["filed"].size(), 1u) << list.dump();
  EXPECT_EQ(list["filed"][0]["rubrieken"]["r2a_rev"], 0);
  EXPECT_EQ(list["filed"][0]["rubrieken"]["r2a_vat"], 1050);
}

}  // namespace
}  // namespace korvanta
