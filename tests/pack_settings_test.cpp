// Settings that name ledger accounts, after a shipped chart pack is applied to a company, over
// real HTTP: every such setting names an account the company has, and the writers that read
// them (depreciation, currency revaluation) with the ICP listing and the VAT return put their
// figures on the pack's own accounts and in the right report lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "testing/bookings.h"
#include "testing/paths.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::Caller;

// Every setting that names accounts, with what a company without a pack reads: the seeded value,
// or none for the depreciation accounts, whose posting falls back to 44400 and 00400, and for
// the input VAT of an incoming e-invoice, which falls back to 15030.
const std::map<std::string, std::string> kAccountSettings = {
    {"depreciation_expense_account", ""},      {"depreciation_accumulated_account", ""},
    {"fx_gain_account", "80090"},              {"fx_loss_account", "40090"},
    {"icp_goods_accounts", "80003"},           {"icp_services_accounts", ""},
    {"margin_purchase_account", "30100"},      {"margin_sales_account", "80000"},
    {"margin_stock_account", "30000"},         {"margin_vat_account", "15030"},
    {"default_debit_account", "47990"},        {"default_credit_account", "80002"},
    {"result_account", "99998"},               {"capital_account", "99997"},
    {"default_vat_input_account", ""}};

json pack_file(const std::string& id) {
  std::ifstream in(testing::source_dir() / "src/coa_templates/packs" / (id + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// The ids of a list setting's value ("80003, 80004"), as the readers split it.
std::vector<std::string> ids_of(const std::string& value) {
  std::vector<std::string> out;
  std::stringstream in(value);
  for (std::string id; std::getline(in, id, ',');)
    if (!id.empty()) out.push_back(id);
  return out;
}

// An amount in cents text, whether the answer wrote it as a decimal text or as a number.
std::string money(const json& v) {
  const double d = v.is_string()   ? std::stod(v.get<std::string>())
                   : v.is_number() ? v.get<double>()
                                   : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", d);
  return text;
}

class PackSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
  }

  json call(const std::string& method, const std::string& target, const json& body = nullptr) {
    auto r = server_.request(method, "/api/v1" + target, admin_, body.is_null() ? "" : body.dump());
    EXPECT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
    return r.status == 200 && !r.body.empty() ? json::parse(r.body) : json();
  }
  // A new company with the pack applied; the admin may use it.
  void company_on(const std::string& company, const std::optional<std::string>& pack) {
    call("POST", "/companies", {{"id", company}, {"name", "Bedrijf " + company}});
    if (pack)
      call("POST", "/coa-templates/apply", {{"company_id", company}, {"template_id", *pack}});
  }
  std::string setting(const std::string& company, const std::string& key) {
    return call("GET", "/settings/get?company_id=" + company + "&key=" + key)["value"];
  }
  std::set<std::string> accounts(const std::string& company) {
    json list = call("GET", "/ledger?per_page=500&company_id=" + company);
    std::set<std::string> ids;
    for (const auto& a : list["items"]) ids.insert(a["id"].get<std::string>());
    return ids;
  }

  testing::TestServer server_;
  Caller admin_;
};

TEST_F(PackSettings, EveryPackNamesItsOwnAccountsWhereTheCompanyHasNoValueOfItsOwn) {
  const fs::path packs = testing::source_dir() / "src/coa_templates/packs";
  for (const auto& file : fs::directory_iterator(packs)) {
    const std::string id = file.path().stem();
    if (id == "schema") continue;
    SCOPED_TRACE(id);
    const json given = pack_file(id)["settings"];
    const std::string company = "pack-" + id;
    company_on(company, id);
    const std::set<std::string> chart = accounts(company);
    ASSERT_GT(chart.size(), 30u);
    for (const auto& [key, builtin] : kAccountSettings) {
      SCOPED_TRACE(key);
      const std::string value = setting(company, key);
      if (!given.contains(key)) {
        // Only the margin scheme's accounts are left to packs that keep goods in stock.
        EXPECT_TRUE(key.starts_with("margin_"));
        EXPECT_EQ(value, builtin);
        continue;
      }
      std::vector<std::string> want;
      if (given[key].is_array()) want = given[key].get<std::vector<std::string>>();
      else want.push_back(given[key].get<std::string>());
      EXPECT_EQ(ids_of(value), want);
      for (const auto& account : ids_of(value)) EXPECT_TRUE(chart.contains(account)) << account;
    }
  }

  // A value of the company's own stays; a company without a pack keeps the built-in defaults.
  company_on("eigen", std::nullopt);
  call("POST", "/settings",
       {{"company_id", "eigen"}, {"key", "fx_gain_account"}, {"value", "84999"}});
  call("POST", "/coa-templates/apply", {{"company_id", "eigen"}, {"template_id", "zzp-dienst"}});
  EXPECT_EQ(setting("eigen", "fx_gain_account"), "84999");
  EXPECT_EQ(setting("eigen", "fx_loss_account"), "49100");
  company_on("kaal", std::nullopt);
  for (const auto& [key, builtin] : kAccountSettings)
    EXPECT_EQ(setting("kaal", key), builtin) << key;

  // An account left out of the selection is no account of the company: its setting stays.
  call("POST", "/companies", {{"id", "keuze"}, {"name", "Keuze"}});
  call("POST", "/coa-templates/apply", {{"company_id", "keuze"}, {"template_id", "transport"},
                                        {"selected_account_ids", {"48000", "04100"}}});
  EXPECT_EQ(setting("keuze", "depreciation_expense_account"), "48000");
  EXPECT_EQ(setting("keuze", "depreciation_accumulated_account"), "04100");
  EXPECT_EQ(setting("keuze", "fx_gain_account"), "80090");
}

// The accounts of one pack that the bookings below must land on.
struct Case {
  std::string pack, accumulated, icp_kind;  // "goods" or "services": what the pack's 80003 is
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.pack; }

class PackBookings : public PackSettings, public ::testing::WithParamInterface<Case> {};

// A year on the pack, with no account named by hand: a laptop of 1 200.00 over 4 years (300.00
// depreciation in 2025), a USD receivable revalued at a gain of 30.00 (1 000.00 booked at 920.00,
// now 950.00) and one at a loss of 25.00 (500.00 booked at 500.00, now 475.00), a supply of
// 2 000.00 to a Belgian customer on 80003, and services bought from outside the EU (100.00) and
// from inside it (200.00), VAT reverse-charged at 21 % and deducted again.
TEST_P(PackBookings, LandOnThePacksAccountsAndInTheirReportLines) {
  const Case& c = GetParam();
  const std::string co = "jaar", q = "?company_id=" + co;
  company_on(co, c.pack);
  call("POST", "/periods" + q + "&year=2025");

  call("POST", "/annual-report/fixed-assets",
       {{"company_id", co}, {"description", "Laptop"}, {"purchase_date", "2025-01-01"},
        {"purchase_price", "1200.00"}, {"depreciation_method", "linear"},
        {"depreciation_years", 4}});
  json posted = call("POST", "/annual-report/fixed-assets/post-depreciation" + q + "&year=2025");
  EXPECT_EQ(posted["status"], "posted") << posted.dump();
  EXPECT_EQ(posted["total_depreciation"], "300.00");

  auto relation = [&](const std::string& id, const std::string& country, const json& vat) {
    json r = {{"company_id", co}, {"id", id}, {"name", "Klant " + id},
              {"tax_registration_country", country}, {"bank_accounts", json::array()},
              {"street_address", {{"street", "Grote Markt 7"}, {"city", "Antwerpen"},
                                  {"postal_code", "2000"}, {"country", country}}}};
    if (!vat.is_null()) r["tax_ident"] = vat;
    call("POST", "/relations", r);
  };
  relation("BE1", "BE", "BE0412345614");
  // Stored as an import would store them, numbered apart from the books' own sequence.
  std::int64_t seeded = 1000;
  for (const auto& [id, ref, amount, base] :
       std::vector<std::array<std::string, 4>>{{"US1", "F1", "1000.00", "920.00"},
                                               {"US2", "F2", "500.00", "500.00"}}) {
    relation(id, "US", nullptr);
    testing::seed_booking(server_.pool(),
                          {.company = co, .id = ++seeded, .journal = "VERKOOP",
                           .date = "2025-01-15",
                           .description = "Invoice " + ref, .period = 1, .currency = "USD",
                           .lines = {{.account = "13000", .amount = amount, .side = "Debit",
                                      .relation = id, .base_amount = base, .invoice_ref = ref},
                                     {.account = "80000", .amount = amount, .side = "Credit",
                                      .base_amount = base}}});
  }
  server_.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) "
               "VALUES ('USD', 'EUR', '0.95', '2025-03-01')");
  json revalued = call("POST", "/currency/revalue/apply" + q + "&year=2025&period=3");
  EXPECT_EQ(revalued.value("count", 0), 2) << revalued.dump();

  auto book = [&](const std::string& date, const std::string& journal,
                  const std::vector<std::array<std::string, 4>>& lines) {
    json body = {{"company_id", co}, {"id", 0}, {"journal_id", journal}, {"description", journal},
                 {"period_number", 2}, {"fiscal_year", 2025}, {"date", date},
                 {"lines", json::array()}};
    int nr = 0;
    for (const auto& [account, side, amount, relation] : lines) {
      json line = {{"line_nr", ++nr}, {"account_id", account}, {"effective_date", date},
                   {"description", journal}, {"amount", amount}, {"debit_credit", side}};
      if (!relation.empty()) line["relation_id"] = relation;
      body["lines"].push_back(line);
    }
    call("POST", "/journals/book", body);
  };
  book("2025-02-10", "VERKOOP", {{"13000", "Debit", "2000.00", "BE1"},
                                 {"80003", "Credit", "2000.00", "BE1"}});
  book("2025-02-12", "INKOOP",
       {{"40070", "Debit", "100.00", ""}, {"15200", "Debit", "21.00", ""},
        {"16000", "Credit", "100.00", ""}, {"15640", "Credit", "21.00", ""}});
  book("2025-02-14", "INKOOP",
       {{"40080", "Debit", "200.00", ""}, {"15200", "Debit", "42.00", ""},
        {"16000", "Credit", "200.00", ""}, {"15630", "Credit", "42.00", ""}});

  // Trial balance: each figure on the pack's account for it.
  json trial = call("GET", "/reports/trial-balance" + q + "&fiscal_year=2025&date=2025-12-31");
  std::map<std::string, std::string> lines;
  for (const auto& l : trial["lines"])
    lines[l["account_id"].get<std::string>()] = money(l["debit"]) + "/" + money(l["credit"]);
  EXPECT_EQ(lines["48000"], "300.00/0.00");
  EXPECT_EQ(lines[c.accumulated], "0.00/300.00");
  EXPECT_EQ(lines["84100"], "0.00/30.00");
  EXPECT_EQ(lines["49100"], "25.00/0.00");
  EXPECT_EQ(trial["total_debit"], trial["total_credit"]);

  // Profit and loss: revenue 1 420.00 + 2 000.00 + 30.00; costs 300.00 + 25.00 + 100.00 + 200.00.
  json pl = call("GET", "/reports/profit-loss" + q + "&fiscal_year=2025&date=2025-12-31");
  EXPECT_EQ(money(pl["total_revenue"]), "3450.00") << pl.dump();
  EXPECT_EQ(money(pl["total_expenses"]), "625.00");
  EXPECT_EQ(money(pl["net_result"]), "2825.00");

  // The ICP listing puts the supply under goods or services as the pack names 80003.
  json icp = call("GET", "/vat/icp" + q + "&year=2025&quarter=1");
  EXPECT_EQ(icp["total_goods"], c.icp_kind == "goods" ? "2000.00" : "0.00") << icp.dump();
  EXPECT_EQ(icp["total_services"], c.icp_kind == "services" ? "2000.00" : "0.00");

  // The return: the supply in 3b, the services bought in 4a and 4b.
  json ob = call("GET", "/vat/ob-worksheet" + q + "&fiscal_year=2025&from_period=1&to_period=3");
  for (const auto& [box, want] : std::vector<std::pair<std::string, std::string>>{
           {"r3b_rev", "2000.00"}, {"r4a_rev", "100.00"}, {"r4a_vat", "21.00"},
           {"r4b_rev", "200.00"}, {"r4b_vat", "42.00"}, {"r5b_vat", "63.00"}})
    EXPECT_EQ(money(ob[box]), want) << box << " " << ob.dump();
}

INSTANTIATE_TEST_SUITE_P(Packs, PackBookings,
                         ::testing::Values(Case{"zzp-dienst", "02100", "services"},
                                           Case{"transport", "04100", "services"},
                                           Case{"groothandel", "02100", "goods"}),
                         [](const auto& info) {
                           std::string name = info.param.pack;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace korvanta
