// The annual report's own data over real HTTP behind the real middlewares on a real database
// file: note texts and their defaults, stakeholders and the partners' profit shares, with their
// refusal texts and the cascade from a stakeholder to its shares.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "testing/database.h"
#include "testing/http_client.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

class AnnualReportData : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A VOF");
    server_.add_company("B", "B VOF");
    admin_ = server_.login(server_.add_user("beheer", "default", "Admin"));
    clerk_ = server_.login(server_.add_user("klerk", "A", "Boekhouder"));
    reader_ = server_.login(server_.add_user("lezer", "A", "Readonly"));
    client_ = server_.login(server_.add_user("klant", "A", "Klant"));
  }
  RawResponse send(const std::string& method, const std::string& path, const Caller& who,
                   const json& body = nullptr) {
    // The client names the company in the query as well: the middleware checks that one.
    std::string full = "/api/v1/annual-report" + path;
    if (path.find("company_id=") == std::string::npos && body.is_object() &&
        body.contains("company_id"))
      full += (path.find('?') == std::string::npos ? "?company_id=" : "&company_id=") +
              body["company_id"].get<std::string>();
    return server_.request(method, full, who,
                           body.is_null() ? "" : body.dump());
  }
  std::string stakeholder(const std::string& company, const json& members) {
    json body = members;
    body["company_id"] = company;
    auto r = send("POST", "/stakeholders?company_id=" + company, admin_, body);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).value("id", "");
  }
  std::int64_t count(const std::string& sql) {
    return *server_.pool().fetch_all(sql)->rows.at(0).i64(0);
  }
  static void expect_error(const RawResponse& r, int status, const std::string& part) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_NE(r.body.find(part), std::string::npos) << r.body << " " << r.status;
  }

  testing::TestServer server_;
  Caller admin_, clerk_, reader_, client_;
};

TEST_F(AnnualReportData, TextsAreStoredListedInKeyOrderAndDefaultsFollowTheLegalForm) {
  EXPECT_EQ(send("GET", "/texts?company_id=A", reader_).body, "{}");
  for (const char* value : {"eerst", "daarna"}) {
    auto r = send("POST", "/texts", clerk_,
                  {{"company_id", "A"}, {"key", "profit_destination"}, {"value", value}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"status":"saved","key":"profit_destination"})");
  }
  ASSERT_EQ(send("POST", "/texts", clerk_, {{"company_id", "A"}, {"key", " b "}, {"value", ""}})
                .status,
            200);
  ASSERT_EQ(send("POST", "/texts", clerk_, {{"company_id", "A"}, {"key", "b"}, {"value", "x"}})
                .status,
            200);
  ASSERT_EQ(send("POST", "/texts", admin_, {{"key", "legal_form"}, {"value", "d"}}).status, 200);
  EXPECT_EQ(send("GET", "/texts?company_id=A", reader_).body,
            R"({" b ":"","b":"x","profit_destination":"daarna"})");
  EXPECT_EQ(send("GET", "/texts", admin_).body, R"({"legal_form":"d"})");

  expect_error(send("POST", "/texts", clerk_, {{"company_id", "A"}, {"key", "  "}, {"value", "v"}}),
               400, R"("error":"key is required","error_key":"error.validation")");
  expect_error(send("POST", "/texts", client_, {{"company_id", "A"}, {"key", "k"}, {"value", "v"}}),
               400, "error.permission_denied");
  expect_error(send("POST", "/texts", clerk_, {{"company_id", "B"}, {"key", "k"}, {"value", "v"}}),
               403, "");
  expect_error(send("POST", "/texts", admin_, {{"company_id", "nope"}, {"key", "k"}, {"value", "v"}}),
               400, "error.invalid_company_id");
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts WHERE key = 'k'"), 0);

  // The defaults are the template's texts of the legal form, in its order, and are not stored.
  auto defaults = send("GET", "/text-defaults?company_id=A&legal_form=vof", clerk_);
  ASSERT_EQ(defaults.status, 200) << defaults.body;
  const auto parsed = json::parse(defaults.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"legal_form", "business_activity",
                                            "valuation_principles", "result_principles",
                                            "off_balance_obligations", "profit_destination",
                                            "continuity_statement"}));
  EXPECT_NE(parsed.at("legal_form").get<std::string>(),
            json::parse(send("GET", "/text-defaults?company_id=A&legal_form=bv", clerk_).body)
                .at("legal_form")
                .get<std::string>());
  for (const std::string form : {"Vof", "%20vof", "gmbh"}) {
    const std::string sent = form == "%20vof" ? " vof" : form;
    expect_error(send("GET", "/text-defaults?company_id=A&legal_form=" + form, clerk_), 400,
                 "Invalid legal_form '" + sent + "'");
  }
  auto missing = send("GET", "/text-defaults?company_id=A", clerk_);
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("missing field `legal_form`"), std::string::npos) << missing.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts WHERE company_id = 'A'"), 3);
}

TEST_F(AnnualReportData, StakeholdersAreCheckedCreatedMergedListedAndDeleted) {
  auto created = send("POST", "/stakeholders", clerk_, {{"company_id", "A"}, {"name", " Jan "}});
  ASSERT_EQ(created.status, 200) << created.body;
  const auto jan = json::parse(created.body).at("id").get<std::string>();
  EXPECT_EQ(created.body, R"({"status":"created","id":")" + jan + R"("})");
  EXPECT_TRUE(std::regex_match(
      jan, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  const auto piet = stakeholder("A", {{"name", "piet"}, {"role", "owner"}, {"share_pct", "50"},
                                      {"capital_account_id", ""}, {"sort_order", 1}});
  const auto anna = stakeholder("A", {{"name", "Anna"}, {"sort_order", 1}});
  const auto other = stakeholder("B", {{"name", "Elders"}});

  EXPECT_EQ(send("GET", "/stakeholders?company_id=A", reader_).body,
            R"([{"id":")" + jan +
                R"(","company_id":"A","name":" Jan ","role":"partner","share_pct":"100.00","capital_account_id":null,"current_account_id":null,"interest_rate_pct":"0","sort_order":0},)"
                R"({"id":")" + anna +
                R"(","company_id":"A","name":"Anna","role":"partner","share_pct":"100.00","capital_account_id":null,"current_account_id":null,"interest_rate_pct":"0","sort_order":1},)"
                R"({"id":")" + piet +
                R"(","company_id":"A","name":"piet","role":"owner","share_pct":"50","capital_account_id":"","current_account_id":null,"interest_rate_pct":"0","sort_order":1}])");
  EXPECT_EQ(send("GET", "/stakeholders", admin_).body, "[]");

  const std::string roles =
      "owner, partner, limited_partner, managing_partner, shareholder, board_member, member";
  struct Case {
    std::string method, path;
    json body;
    const Caller* who;
    int status;
    std::string part;
  } cases[] = {
      // The body checks of a create come before the guards, in the order name, role, share.
      {"POST", "/stakeholders", {{"company_id", "A"}, {"name", "x"}, {"role", "Partner"}},
       &client_, 400, "Invalid stakeholder role 'Partner' (must be one of: " + roles + ")"},
      {"POST", "/stakeholders",
       {{"company_id", "A"}, {"name", "x"}, {"role", "boss"}, {"share_pct", "veel"}}, &clerk_,
       400, "Invalid stakeholder role 'boss'"},
      {"POST", "/stakeholders", {{"company_id", "A"}, {"name", " \t "}, {"role", "boss"}},
       &clerk_, 400, "error.annual_report.name_required"},
      {"POST", "/stakeholders", {{"company_id", "A"}, {"name", "x"}, {"share_pct", "1,5"}},
       &clerk_, 400, "Invalid decimal for 'share_pct': 1,5"},
      {"POST", "/stakeholders",
       {{"company_id", "A"}, {"name", "x"}, {"interest_rate_pct", "1e3"}}, &clerk_, 400,
       "Invalid decimal for 'interest_rate_pct': 1e3"},
      {"POST", "/stakeholders", {{"company_id", "B"}, {"name", "x"}}, &clerk_, 403,
       ""},
      // Guards first on an update: the permission error even for an unknown id.
      {"PUT", "/stakeholders/update", {{"company_id", "A"}, {"id", "unknown"}}, &client_, 400,
       "error.permission_denied"},
      {"PUT", "/stakeholders/update", {{"company_id", "A"}, {"id", other}}, &clerk_, 404,
       "Stakeholder '" + other + "' not found"},
      {"PUT", "/stakeholders/update", {{"company_id", "A"}, {"id", jan}, {"name", ""}}, &clerk_,
       400, "error.annual_report.name_required"},
      {"PUT", "/stakeholders/update", {{"company_id", "A"}, {"id", jan}, {"role", "Owner"}},
       &clerk_, 400, "Invalid stakeholder role 'Owner'"},
      {"PUT", "/stakeholders/update",
       {{"company_id", "A"}, {"id", jan}, {"share_pct", " 5"}}, &clerk_, 400,
       "Invalid decimal for 'share_pct':  5"},
      {"DELETE", "/stakeholders/delete?company_id=A&id=" + other, nullptr, &clerk_, 404,
       "not found"},
      {"DELETE", "/stakeholders/delete?company_id=A&id=" + jan, nullptr, &client_, 400,
       "error.permission_denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    expect_error(send(c.method, c.path, *c.who, c.body), c.status, c.part);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM stakeholders"), 4);

  // A merge: absent and null keep the stored value, an empty text is stored as such.
  auto upd = send("PUT", "/stakeholders/update", clerk_,
                  {{"company_id", "A"}, {"id", piet}, {"capital_account_id", nullptr},
                   {"current_account_id", ""}, {"interest_rate_pct", "2.5"}, {"sort_order", 3}});
  ASSERT_EQ(upd.status, 200) << upd.body;
  EXPECT_EQ(upd.body, R"({"status":"updated","id":")" + piet + R"("})");
  auto row = server_.pool().fetch_all(
      "SELECT name || '|' || role || '|' || share_pct || '|' || capital_account_id || '|' || "
      "current_account_id || '|' || interest_rate_pct || '|' || sort_order FROM stakeholders "
      "WHERE id = ?1",
      {piet});
  EXPECT_EQ(*row->rows.at(0).text(0), "piet|owner|50|||2.5|3");

  auto del = send("DELETE", "/stakeholders/delete?company_id=A&id=" + piet, clerk_);
  EXPECT_EQ(del.body, R"({"status":"deleted"})");
  expect_error(send("DELETE", "/stakeholders/delete?company_id=A&id=" + piet, clerk_), 404,
               "not found");
}

TEST_F(AnnualReportData, ProfitSharesAreUpsertedPerPartnerAndYearAndGoWithTheirPartner) {
  const auto jan = stakeholder("A", {{"name", "Jan"}});
  const auto piet = stakeholder("A", {{"name", "Piet"}});
  const auto elders = stakeholder("B", {{"name", "Elders"}});
  auto upsert = [&](const json& members, const Caller& who) {
    json body = members;
    if (!body.contains("company_id")) body["company_id"] = "A";
    return send("POST", "/profit-shares", who, body);
  };
  auto first = upsert({{"stakeholder_id", jan}, {"fiscal_year", 2024}, {"share_pct", "50"},
                       {"notes", "n"}},
                      clerk_);
  ASSERT_EQ(first.status, 200) << first.body;
  const auto id = json::parse(first.body).at("id").get<std::int64_t>();
  EXPECT_EQ(first.body, R"({"id":)" + std::to_string(id) + R"(,"status":"saved"})");
  // The same partner and year again: the same row, notes cleared, interest "0".
  auto again = upsert({{"stakeholder_id", jan}, {"fiscal_year", 2024}, {"share_pct", "33.3333"}},
                      clerk_);
  EXPECT_EQ(again.body, first.body);
  ASSERT_EQ(upsert({{"stakeholder_id", piet}, {"fiscal_year", 2024}, {"share_pct", "50.00"},
                    {"fixed_interest_amount", "1200.50"}, {"notes", "rente"}},
                   clerk_)
                .status,
            200);
  ASSERT_EQ(upsert({{"stakeholder_id", jan}, {"fiscal_year", 2025}, {"share_pct", "60"}}, clerk_)
                .status,
            200);

  const std::string first_jan = jan < piet ? jan : piet;
  auto listed = json::parse(send("GET", "/profit-shares?company_id=A", reader_).body);
  ASSERT_EQ(listed.at("items").size(), 3u);
  EXPECT_EQ(listed["items"][0]["fiscal_year"], 2025);
  EXPECT_EQ(listed["items"][1]["stakeholder_id"], first_jan);
  auto year = send("GET", "/profit-shares?company_id=A&fiscal_year=2024", reader_);
  const auto jan_row = R"({"id":)" + std::to_string(id) + R"(,"company_id":"A","stakeholder_id":")" +
                       jan + R"(","fiscal_year":2024,"share_pct":"33.3333","fixed_interest_amount":"0"})";
  EXPECT_NE(year.body.find(jan_row), std::string::npos) << year.body;
  EXPECT_NE(year.body.find(R"("fixed_interest_amount":"1200.50","notes":"rente"})"),
            std::string::npos)
      << year.body;
  EXPECT_EQ(send("GET", "/profit-shares?company_id=B", admin_).body, R"({"items":[]})");

  struct Case {
    json body;
    const Caller* who;
    int status;
    std::string part;
  } cases[] = {
      {{{"stakeholder_id", jan}, {"fiscal_year", 2026}, {"share_pct", "veel"}}, &client_, 400,
       "error.permission_denied"},
      {{{"stakeholder_id", "  "}, {"fiscal_year", 2026}, {"share_pct", "veel"}}, &clerk_, 400,
       R"("error":"stakeholder_id is verplicht","error_key":"error.validation")"},
      {{{"stakeholder_id", jan}, {"fiscal_year", 2026}, {"share_pct", "veel"}}, &clerk_, 400,
       "share_pct 'veel' is geen geldig getal"},
      {{{"stakeholder_id", jan}, {"fiscal_year", 2026}, {"share_pct", "1"},
        {"fixed_interest_amount", "10,5"}},
       &clerk_, 400, "fixed_interest_amount '10,5' is geen geldig getal"},
      {{{"stakeholder_id", "nobody"}, {"fiscal_year", 2026}, {"share_pct", "1"}}, &clerk_, 400,
       "error.invalid_reference"},
      // A partner of another company is refused like a missing one.
      {{{"stakeholder_id", elders}, {"fiscal_year", 2026}, {"share_pct", "1"}}, &clerk_, 400,
       "error.invalid_reference"},
      {{{"company_id", "B"}, {"stakeholder_id", elders}, {"fiscal_year", 2026}, {"share_pct", "1"}},
       &clerk_, 403, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    expect_error(upsert(c.body, *c.who), c.status, c.part);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares WHERE fiscal_year = 2026"), 0);

  // Deleting needs the row in the company; deleting the partner takes every year's share.
  ASSERT_EQ(send("POST", "/profit-shares", admin_,
                 {{"company_id", "B"}, {"stakeholder_id", elders}, {"fiscal_year", 2024},
                  {"share_pct", "100"}})
                .status,
            200);
  const auto b_id = count("SELECT id FROM partner_profit_shares WHERE company_id = 'B'");
  expect_error(send("DELETE", "/profit-shares/delete?company_id=A&id=" + std::to_string(b_id),
                    clerk_),
               404, "ProfitShare '" + std::to_string(b_id) + "' not found");
  EXPECT_EQ(send("DELETE", "/stakeholders/delete?company_id=A&id=" + jan, clerk_).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares WHERE company_id = 'A'"), 1);
  const auto piet_id = count("SELECT id FROM partner_profit_shares WHERE company_id = 'A'");
  EXPECT_EQ(send("DELETE", "/profit-shares/delete?company_id=A&id=" + std::to_string(piet_id),
                 clerk_)
                .body,
            R"({"status":"deleted"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares"), 1);
}

}  // namespace
}  // namespace korvanta
