// The annual report's own data over real HTTP behind the real middlewares on a real database
// file: note texts and their defaults, stakeholders and the partners' profit shares, with their
// refusal texts and the cascade from a stakeholder to its shares.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <future>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "app/testing/server.h"
#include "testing/database.h"
#include "testing/http_client.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using json = nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;

// The fixture runs requests as four callers against a server of its own, since the test framework
// builds a new fixture object for each test. Rows come in through the API with send(), or straight
// into the database where a test needs a state the API refuses. Answers are compared as exact
// text, so field order and decimal places count, and count() checks what a refused request left
// behind. The admin works in both companies, the other three only in A. A permission refusal is a
// 400, a request for a company outside the caller's reach a 403.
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
  // A null body is sent as an empty string, which the DELETE and GET calls use. The path is
  // relative to the annual report prefix, so "/texts" with a body for company A goes out as
  // "/api/v1/annual-report/texts?company_id=A".
  RawResponse send(const std::string& method, const std::string& path, const Caller& who,
                   const json& body = nullptr) {
    // The client names the company in the query as well: the middleware checks that one.
    std::string full = "/api/v1/annual-report" + path;
    // A path that already names a company is left alone, and a body without company_id adds
    // nothing. That second case is how a test reaches the data that belongs to no company. The
    // member must be a JSON string, as get<std::string>() throws on another type.
    if (path.find("company_id=") == std::string::npos && body.is_object() &&
        body.contains("company_id"))
      full += (path.find('?') == std::string::npos ? "?company_id=" : "&company_id=") +
              body["company_id"].get<std::string>();
    return server_.request(method, full, who,
                           body.is_null() ? "" : body.dump());
  }
  // Creates as the admin because the clerk is refused company B. The check on the status does not
  // stop the test, as gtest's fatal assertions cannot be used in a function that returns a value.
  // An answer in JSON without an id gives an empty string, which then shows up as a failure
  // further on.
  std::string stakeholder(const std::string& company, const json& members) {
    json body = members;
    body["company_id"] = company;
    auto r = send("POST", "/stakeholders?company_id=" + company, admin_, body);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).value("id", "");
  }
  // Reads the first column of the first row, so it also serves to fetch a single numeric id. The
  // query must give at least one row, which a COUNT(*) does; rows.at(0) throws on an empty result,
  // and further rows are ignored.
  std::int64_t count(const std::string& sql) {
    return *server_.pool().fetch_all(sql)->rows.at(0).i64(0);
  }
  // The part is a plain substring of the body. An empty part is found in whatever body comes back,
  // so the cases that pass "" check the status alone.
  static void expect_error(const RawResponse& r, int status, const std::string& part) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_NE(r.body.find(part), std::string::npos) << r.body << " " << r.status;
  }
  // A body sent by a caller, and the refusal it gets.
  struct Refusal {
    // Holds just the members that make the case special; the callable given to expect_refusals
    // fills in the rest of the request.
    json body;
    // Points at one of the fixture's callers, which outlive the table of cases.
    const Caller* who;
    int status;
    std::string part;
  };
  // Takes whatever can be called with a body and a caller, so the tests can pass their own lambdas
  // with default members. The checks are non-fatal, so one wrong case does not hide the ones after
  // it.
  template <class Send>
  static void expect_refusals(Send send_one, std::initializer_list<Refusal> cases) {
    for (const auto& c : cases) {
      // The trace shows the members of the case as written, before the callable merges its
      // defaults into them.
      SCOPED_TRACE(c.body.dump());
      expect_error(send_one(c.body, *c.who), c.status, c.part);
    }
  }

  testing::TestServer server_;
  Caller admin_, clerk_, reader_, client_;
};

// Follows one key through saving and overwriting, then the refusals, and last the defaults, with a
// final count that shows the default requests stored nothing.
TEST_F(AnnualReportData, TextsAreStoredListedInKeyOrderAndDefaultsFollowTheLegalForm) {
  EXPECT_EQ(send("GET", "/texts?company_id=A", reader_).body, "{}");
  // Two saves under one key: the second replaces the first and gets the same answer. Only "daarna"
  // turns up in the list below.
  for (const char* value : {"eerst", "daarna"}) {
    auto r = send("POST", "/texts", clerk_,
                  {{"company_id", "A"}, {"key", "profit_destination"}, {"value", value}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"status":"saved","key":"profit_destination"})");
  }
  // Keys are stored as sent, so " b " and "b" are two texts, and an empty value is a valid one.
  // The space sorts before the letter, which puts " b " first in the list.
  ASSERT_EQ(send("POST", "/texts", clerk_, {{"company_id", "A"}, {"key", " b "}, {"value", ""}})
                .status,
            200);
  ASSERT_EQ(send("POST", "/texts", clerk_, {{"company_id", "A"}, {"key", "b"}, {"value", "x"}})
                .status,
            200);
  // Without a company the text is kept apart from those of A: it shows up in the admin's list
  // without company_id and is absent from the list of A.
  ASSERT_EQ(send("POST", "/texts", admin_, {{"key", "legal_form"}, {"value", "d"}}).status, 200);
  EXPECT_EQ(send("GET", "/texts?company_id=A", reader_).body,
            R"({" b ":"","b":"x","profit_destination":"daarna"})");
  EXPECT_EQ(send("GET", "/texts", admin_).body, R"({"legal_form":"d"})");

  // A key of blanks only is refused although " b " was accepted: blanks matter for the emptiness
  // check but are not cut from what is stored.
  expect_error(send("POST", "/texts", clerk_, {{"company_id", "A"}, {"key", "  "}, {"value", "v"}}),
               400, R"("error":"key is required","error_key":"error.validation")");
  expect_error(send("POST", "/texts", client_, {{"company_id", "A"}, {"key", "k"}, {"value", "v"}}),
               400, "error.permission_denied");
  expect_error(send("POST", "/texts", clerk_, {{"company_id", "B"}, {"key", "k"}, {"value", "v"}}),
               403, "");
  // Sent as the admin, who is not bound to A. An unknown company then ends in the 400 for an
  // invalid id instead of the 403 that the clerk gets for B.
  expect_error(send("POST", "/texts", admin_, {{"company_id", "nope"}, {"key", "k"}, {"value", "v"}}),
               400, "error.invalid_company_id");
  // The last three refusals all used the key 'k', so a single count shows that none of them wrote
  // a row before failing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts WHERE key = 'k'"), 0);

  // The defaults are the template's texts of the legal form, in its order, and are not stored.
  auto defaults = send("GET", "/text-defaults?company_id=A&legal_form=vof", clerk_);
  ASSERT_EQ(defaults.status, 200) << defaults.body;
  const auto parsed = json::parse(defaults.body);
  std::vector<std::string> keys;
  // The order check works because json is the ordered variant here, which walks the members as
  // they stand in the body. The library's default type would sort the keys and hide a wrong order.
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"legal_form", "business_activity",
                                            "valuation_principles", "result_principles",
                                            "off_balance_obligations", "profit_destination",
                                            "continuity_statement"}));
  // Compares the two legal forms with each other rather than with fixed wording, so the template
  // texts can be edited without touching this test.
  EXPECT_NE(parsed.at("legal_form").get<std::string>(),
            json::parse(send("GET", "/text-defaults?company_id=A&legal_form=bv", clerk_).body)
                .at("legal_form")
                .get<std::string>());
  // The legal form is matched exactly: no folding of case and no trimming. The encoded blank of
  // "%20vof" arrives decoded, so the message quotes " vof" with its leading space.
  for (const std::string form : {"Vof", "%20vof", "gmbh"}) {
    const std::string sent = form == "%20vof" ? " vof" : form;
    expect_error(send("GET", "/text-defaults?company_id=A&legal_form=" + form, clerk_), 400,
                 "Invalid legal_form '" + sent + "'");
  }
  auto missing = send("GET", "/text-defaults?company_id=A", clerk_);
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("missing field `legal_form`"), std::string::npos) << missing.body;
  // The three rows are "profit_destination", " b " and "b". The "legal_form" text has no company
  // and falls outside this count, and the defaults added nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_texts WHERE company_id = 'A'"), 3);
}

// Covers the life of a stakeholder. The rows made first are also the targets for the refusals, and
// the count after those shows that nothing was created or removed on the way.
TEST_F(AnnualReportData, StakeholdersAreCheckedCreatedMergedListedAndDeleted) {
  // Only the name is given, so this row shows the defaults in the list: role "partner", share
  // "100.00", interest "0", sort order 0 and no accounts. The blanks around the name are kept.
  auto created = send("POST", "/stakeholders", clerk_, {{"company_id", "A"}, {"name", " Jan "}});
  ASSERT_EQ(created.status, 200) << created.body;
  const auto jan = json::parse(created.body).at("id").get<std::string>();
  EXPECT_EQ(created.body, R"({"status":"created","id":")" + jan + R"("})");
  // The shape of a random UUID, version 4: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(
      jan, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // An empty capital account is stored as an empty text, not as null. The list shows the
  // difference: "" for this row and null for the account that was not sent.
  const auto piet = stakeholder("A", {{"name", "piet"}, {"role", "owner"}, {"share_pct", "50"},
                                      {"capital_account_id", ""}, {"sort_order", 1}});
  // Shares sort order 1 with piet but is created after him. Standing before him in the list, she
  // shows that the name decides within one sort order, not the moment of creation.
  const auto anna = stakeholder("A", {{"name", "Anna"}, {"sort_order", 1}});
  // A row that does exist, but in B. Used below to show that an id from another company is
  // answered like an unknown one.
  const auto other = stakeholder("B", {{"name", "Elders"}});

  EXPECT_EQ(send("GET", "/stakeholders?company_id=A", reader_).body,
            R"([{"id":")" + jan +
                R"(","company_id":"A","name":" Jan ","role":"partner","share_pct":"100.00","capital_account_id":null,"current_account_id":null,"interest_rate_pct":"0","sort_order":0},)"
                R"({"id":")" + anna +
                R"(","company_id":"A","name":"Anna","role":"partner","share_pct":"100.00","capital_account_id":null,"current_account_id":null,"interest_rate_pct":"0","sort_order":1},)"
                R"({"id":")" + piet +
                R"(","company_id":"A","name":"piet","role":"owner","share_pct":"50","capital_account_id":"","current_account_id":null,"interest_rate_pct":"0","sort_order":1}])");
  // Leaving the company out gives an empty list, even for the admin; it does not mean the
  // stakeholders of all companies together.
  EXPECT_EQ(send("GET", "/stakeholders", admin_).body, "[]");

  const std::string roles =
      "owner, partner, limited_partner, managing_partner, shareholder, board_member, member";
  // Unlike Refusal, a case carries its own method and path, because creates, updates and deletes
  // are mixed in one table. A nullptr body becomes JSON null, which send() turns into an empty
  // request body.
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
  // The cases share the rows made above and run in order, so each refusal must leave them
  // unchanged for the next. The DELETE paths name their company themselves, as they have no body
  // to take it from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    expect_error(send(c.method, c.path, *c.who, c.body), c.status, c.part);
  }
  // The four are Jan, piet, Anna and Elders. A refused create would raise the number and a refused
  // delete that still went through would lower it.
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
  // In SQL a NULL in a concatenation makes the whole result NULL, so getting a text at all shows
  // that both account columns hold empty texts. The capital account kept its "" although null was
  // sent, and the untouched name, role and share are still there.
  EXPECT_EQ(*row->rows.at(0).text(0), "piet|owner|50|||2.5|3");

  // The second delete of the same id answers 404: a repeated delete is reported, not silently
  // accepted.
  auto del = send("DELETE", "/stakeholders/delete?company_id=A&id=" + piet, clerk_);
  EXPECT_EQ(del.body, R"({"status":"deleted"})");
  expect_error(send("DELETE", "/stakeholders/delete?company_id=A&id=" + piet, clerk_), 404,
               "not found");
}

// One row exists per partner and year. The test saves, overwrites and lists such rows, then
// removes them both directly and through their partner.
TEST_F(AnnualReportData, ProfitSharesAreUpsertedPerPartnerAndYearAndGoWithTheirPartner) {
  const auto jan = stakeholder("A", {{"name", "Jan"}});
  const auto piet = stakeholder("A", {{"name", "Piet"}});
  const auto elders = stakeholder("B", {{"name", "Elders"}});
  // Fills in company A unless the case names another one. The company goes into the body first
  // because send() copies it from there into the query.
  auto upsert = [&](const json& members, const Caller& who) {
    json body = members;
    if (!body.contains("company_id")) body["company_id"] = "A";
    return send("POST", "/profit-shares", who, body);
  };
  auto first = upsert({{"stakeholder_id", jan}, {"fiscal_year", 2024}, {"share_pct", "50"},
                       {"notes", "n"}},
                      clerk_);
  ASSERT_EQ(first.status, 200) << first.body;
  // The id of a share is a number, unlike the text id of a stakeholder, so it stands in the
  // answers without quotes.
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

  // Newer years come first, and within a year the rows follow the stakeholder id. Those ids are
  // random, so which of the two partners leads 2024 has to be worked out at run time.
  const std::string first_jan = jan < piet ? jan : piet;
  auto listed = json::parse(send("GET", "/profit-shares?company_id=A", reader_).body);
  ASSERT_EQ(listed.at("items").size(), 3u);
  EXPECT_EQ(listed["items"][0]["fiscal_year"], 2025);
  EXPECT_EQ(listed["items"][1]["stakeholder_id"], first_jan);
  auto year = send("GET", "/profit-shares?company_id=A&fiscal_year=2024", reader_);
  // The row closes right after the interest amount: a share without notes leaves the member out
  // instead of sending null. This is also how the test sees that the second save cleared the
  // earlier "n".
  const auto jan_row = R"({"id":)" + std::to_string(id) + R"(,"company_id":"A","stakeholder_id":")" +
                       jan + R"(","fiscal_year":2024,"share_pct":"33.3333","fixed_interest_amount":"0"})";
  EXPECT_NE(year.body.find(jan_row), std::string::npos) << year.body;
  EXPECT_NE(year.body.find(R"("fixed_interest_amount":"1200.50","notes":"rente"})"),
            std::string::npos)
      << year.body;
  EXPECT_EQ(send("GET", "/profit-shares?company_id=B", admin_).body, R"({"items":[]})");

  // The order of the checks shows in cases with two faults: the client with a bad share gets the
  // permission error, and a blank partner wins over the same bad share. This differs from creating
  // a stakeholder, where the body is checked before the permission.
  expect_refusals(upsert, {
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
  });
  // The refused bodies all use 2026, a year no accepted save touches, so a count of 0 covers the
  // whole table of cases.
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares WHERE fiscal_year = 2026"), 0);

  // Deleting needs the row in the company; deleting the partner takes every year's share.
  ASSERT_EQ(send("POST", "/profit-shares", admin_,
                 {{"company_id", "B"}, {"stakeholder_id", elders}, {"fiscal_year", 2024},
                  {"share_pct", "100"}})
                .status,
            200);
  // count() serves to read an id here. B has exactly one share at this point, so the first row is
  // the right one.
  const auto b_id = count("SELECT id FROM partner_profit_shares WHERE company_id = 'B'");
  // The id is real but belongs to B. Asked for through A it is not found, so a caller cannot
  // delete across companies by guessing numbers.
  expect_error(send("DELETE", "/profit-shares/delete?company_id=A&id=" + std::to_string(b_id),
                    clerk_),
               404, "ProfitShare '" + std::to_string(b_id) + "' not found");
  // Jan has shares for 2024 and 2025 and both go with him. Piet's share for 2024 is the one row
  // left in A.
  EXPECT_EQ(send("DELETE", "/stakeholders/delete?company_id=A&id=" + jan, clerk_).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares WHERE company_id = 'A'"), 1);
  const auto piet_id = count("SELECT id FROM partner_profit_shares WHERE company_id = 'A'");
  EXPECT_EQ(send("DELETE", "/profit-shares/delete?company_id=A&id=" + std::to_string(piet_id),
                 clerk_)
                .body,
            R"({"status":"deleted"})");
  // What remains is the share of Elders in B, untouched by the deletes in A.
  EXPECT_EQ(count("SELECT COUNT(*) FROM partner_profit_shares"), 1);
}


// ---- the fixed-asset register -------------------------------------------------------------------

TEST_F(AnnualReportData, TheAssetRegisterChecksMergesAndFiltersByYear) {
  // Starts from a body that is valid by itself and lets update() replace the members a case names.
  // Each refusal below thus has a single cause, and an empty object stands for a correct request.
  auto create = [&](const json& members, const Caller& who) {
    json body = {{"company_id", "A"}, {"description", "Laptop"}, {"purchase_date", "2024-03-01"},
                 {"purchase_price", "1200"}};
    body.update(members);
    return send("POST", "/fixed-assets", who, body);
  };
  // Bought on the last day of 2024, so it must still belong to that year. The asset after it,
  // bought one day later, must not.
  auto made = create({{"description", " Camera "}, {"purchase_date", "2024-12-31"}}, clerk_);
  ASSERT_EQ(made.status, 200) << made.body;
  const auto camera = json::parse(made.body).at("id").get<std::string>();
  EXPECT_EQ(made.body, R"({"status":"created","id":")" + camera + R"("})");
  auto id = [&](const json& members) {
    auto r = create(members, clerk_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).value("id", "");
  };
  const auto later = id({{"description", "Bus"}, {"purchase_date", "2025-01-01"}});
  // Disposal is tested on both sides of the turn of the year: sold on 2024-01-01 the asset still
  // counts for 2024, sold on 2023-12-31 it does not.
  const auto kept = id({{"description", "Bureau"}, {"purchase_date", "2020-01-01"},
                        {"disposed_date", "2024-01-01"}, {"category", "Inventaris"}});
  const auto gone = id({{"description", "Kast"}, {"purchase_date", "2020-01-01"},
                        {"disposed_date", "2023-12-31"}, {"category", "Inventaris"}});

  EXPECT_EQ(send("GET", "/fixed-assets?company_id=A&year=2024", reader_).body.find(later),
            std::string::npos);
  auto year = json::parse(send("GET", "/fixed-assets?company_id=A&year=2024", reader_).body);
  ASSERT_EQ(year.size(), 2u);
  // The whole row is compared once to pin down the defaults of a create: linear over 5 years,
  // residual value "0" and null accounts. Notes that are not set appear as null here, unlike in
  // the list of profit shares.
  EXPECT_EQ(year[0].dump(),
            R"({"id":")" + kept +
                R"(","company_id":"A","description":"Bureau","category":"Inventaris","purchase_date":"2020-01-01","purchase_price":"1200","depreciation_method":"linear","depreciation_years":5,"asset_account_id":null,"accumulated_depreciation_account_id":null,"expense_account_id":null,"disposed_date":"2024-01-01","residual_value":"0","notes":null})");
  EXPECT_EQ(year[1]["id"], camera);
  // Seen from 2023 both assets of this category count, as the one sold on 31 December was still
  // owned in that year.
  EXPECT_EQ(json::parse(send("GET", "/fixed-assets?company_id=A&category=Inventaris&year=2023",
                             reader_)
                            .body)
                .size(),
            2u);
  EXPECT_EQ(json::parse(send("GET", "/fixed-assets?company_id=A", reader_).body).size(), 4u);
  // A year outside the accepted range is an error of its own; it does not just yield an empty
  // list.
  expect_error(send("GET", "/fixed-assets?company_id=A&year=-300000", reader_), 400,
               "Invalid year: -300000");

  // The client appears twice on purpose. With a bad method it gets the message about the method,
  // and with a valid body it gets as far as the permission error. An empty disposal date is an
  // invalid date on a create, while an update takes it as a request to clear the field.
  expect_refusals(create, {
      // The body is checked before the guards on a create.
      {{{"depreciation_method", "Linear"}}, &client_, 400,
       "Invalid depreciation_method 'Linear' (must be 'linear' or 'none')"},
      {{{"description", "  "}}, &clerk_, 400, "description is required"},
      {{{"purchase_date", "2024-02-30"}}, &clerk_, 400, "Invalid date: 2024-02-30"},
      {{{"purchase_price", "1.2.3"}}, &clerk_, 400, "Invalid decimal for 'purchase_price': 1.2.3"},
      {{{"depreciation_years", 0}}, &clerk_, 400, "depreciation_years must be >= 1"},
      {{{"residual_value", "x"}}, &clerk_, 400, "Invalid decimal for 'residual_value': x"},
      {{{"disposed_date", ""}}, &clerk_, 400, R"("error":"Invalid date: ")"},
      {json::object(), &client_, 400, "error.permission_denied"},
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets"), 4);

  // Update: guards first, then the merge; an empty disposal date clears it, null keeps it.
  auto update = [&](const json& members, const Caller& who) {
    // Aims at the asset "kept" unless a case replaces the id, which the cases for an unknown asset
    // do.
    json body = {{"company_id", "A"}, {"id", kept}};
    body.update(members);
    return send("PUT", "/fixed-assets/update", who, body);
  };
  // Four rules in one request: null keeps the disposal date, an empty note is stored as empty, the
  // number is replaced, and a date with a one-digit month is accepted.
  auto upd = update({{"disposed_date", nullptr}, {"notes", ""}, {"depreciation_years", 3},
                     {"purchase_date", "2020-1-01"}},
                    clerk_);
  EXPECT_EQ(upd.body, R"({"status":"updated","id":")" + kept + R"("})");
  EXPECT_EQ(update({{"disposed_date", ""}}, clerk_).status, 200);
  // coalesce() is needed because the date was just cleared: a bare NULL would turn the whole
  // concatenation into NULL and hide the other columns.
  auto row = server_.pool().fetch_all(
      "SELECT coalesce(disposed_date, 'NULL') || '|' || notes || '|' || depreciation_years || "
      "'|' || purchase_date FROM fixed_assets WHERE id = ?1",
      {kept});
  // A create writes the date back in its canonical form; an update keeps the text as sent.
  EXPECT_EQ(*row->rows.at(0).text(0), "NULL||3|2020-1-01");
  // The counterpart on a create: "2024-3-01" is stored as "2024-03-01".
  const auto short_date = id({{"purchase_date", "2024-3-01"}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets WHERE purchase_date = '2024-03-01' AND id = '" +
                  short_date + "'"),
            1);
  // The client asking for an unknown id gets the permission error, the clerk the 404. Whether an
  // asset exists is therefore only told to callers who may change it.
  expect_refusals(update, {
      {{{"id", "nope"}}, &client_, 400, "error.permission_denied"},
      {{{"id", "nope"}}, &clerk_, 404, "FixedAsset 'nope' not found"},
      {{{"depreciation_years", -1}}, &clerk_, 400, "depreciation_years must be >= 1"},
      {{{"description", ""}}, &clerk_, 400, "description is required"},
      {{{"depreciation_method", "none "}}, &clerk_, 400, "Invalid depreciation_method 'none '"},
  });

  EXPECT_EQ(send("DELETE", "/fixed-assets/delete?company_id=A&id=" + gone, clerk_).body,
            R"({"status":"deleted"})");
  expect_error(send("DELETE", "/fixed-assets/delete?company_id=A&id=" + gone, clerk_), 404,
               "FixedAsset '" + gone + "' not found");
}

TEST_F(AnnualReportData, TheDepreciationScheduleListsEveryAssetWithItsYearFigures) {
  // Written straight into the table, because the API refuses a price of 'x' or a residual value of
  // 'veel' and the calculation still has to cope with such rows.
  server_.exec(
      "INSERT INTO fixed_assets (id, company_id, description, category, purchase_date, "
      "purchase_price, depreciation_method, depreciation_years, residual_value) VALUES "
      "('a1', 'A', 'Laptop', 'ICT', '2024-07-15', '1200', 'linear', 1, '0'), "
      "('a2', 'A', 'Bus', NULL, '2025-01-01', '30000.00', 'linear', 5, 'veel'), "
      "('a3', 'A', 'Kast', NULL, '2020-01-01', 'x', 'linear', 5, '0')");
  // The laptop costs 1200 over 1 year and is bought in July: 6 months give 1200 * 6 / 12 = 600,
  // leaving a book value of 600. The bus is bought a year later and keeps its full 30000.00. The
  // cupboard counts as 0 and is therefore fully depreciated, so the book values add up to
  // 30600.00.
  auto r = send("POST", "/fixed-assets/calculate-depreciation?company_id=A&year=2024", clerk_);
  ASSERT_EQ(r.status, 200) << r.body;
  // A price that does not parse counts as 0; an asset bought later is listed with zeros.
  EXPECT_EQ(r.body,
            R"({"year":2024,"company_id":"A","total_depreciation":"600","total_accumulated":"600","total_book_value":"30600.00","asset_count":3,"schedule":[)"
            R"({"asset_id":"a3","description":"Kast","category":null,"purchase_date":"2020-01-01","purchase_price":"0","residual_value":"0","depreciation_method":"linear","depreciation_years":5,"depreciation_this_year":"0","accumulated_depreciation":"0","book_value_end_of_year":"0","months_in_year":0,"fully_depreciated":true},)"
            R"({"asset_id":"a1","description":"Laptop","category":"ICT","purchase_date":"2024-07-15","purchase_price":"1200","residual_value":"0","depreciation_method":"linear","depreciation_years":1,"depreciation_this_year":"600","accumulated_depreciation":"600","book_value_end_of_year":"600","months_in_year":6,"fully_depreciated":false},)"
            R"({"asset_id":"a2","description":"Bus","category":null,"purchase_date":"2025-01-01","purchase_price":"30000.00","residual_value":"0","depreciation_method":"linear","depreciation_years":5,"depreciation_this_year":"0","accumulated_depreciation":"0","book_value_end_of_year":"30000.00","months_in_year":0,"fully_depreciated":false}]})");
  // Dates are treated more strictly than amounts: one impossible month stops the schedule of the
  // whole company instead of counting as no date.
  server_.exec("UPDATE fixed_assets SET disposed_date = '2024-13-01' WHERE id = 'a1'");
  expect_error(send("POST", "/fixed-assets/calculate-depreciation?company_id=A&year=2024", clerk_),
               400, "Invalid date: 2024-13-01");
}

// Checks that a year is posted once, even when requests arrive together, and which bookings or
// closed periods hold a posting back.
TEST_F(AnnualReportData, DepreciationIsPostedOncePerYearAsOneMemorialBooking) {
  // The laptop gives 600 for half a year and the desk 1000.00 / 5 = 200.00 for a full one; the art
  // has method 'none' and takes no part. That makes 800.00 over two assets. Only the desk has an
  // expense account of its own, so the laptop falls back on the general one.
  server_.exec(
      "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price, "
      "depreciation_method, depreciation_years, residual_value, expense_account_id) VALUES "
      "('a1', 'A', 'Laptop', '2024-07-15', '1200', 'linear', 1, '0', NULL), "
      "('a2', 'A', 'Bureau', '2024-01-01', '1000.00', 'linear', 5, '0', '4410'), "
      "('a3', 'A', 'Kunst', '2024-01-01', '5000', 'none', 5, '0', NULL)");
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('A', '4410', 'Afschrijving inventaris', 'ProfitLoss'), ('A', '44400', "
               "'Afschrijvingen', 'ProfitLoss'), ('A', '00400', 'Cumulatieve afschrijving', "
               "'Balance')");
  auto post = [&](int year, const Caller& who) {
    return send("POST", "/fixed-assets/post-depreciation?company_id=A&year=" + std::to_string(year),
                who);
  };
  expect_error(post(2024, client_), 400, "error.permission_denied");
  // No asset had been bought by 2023. The answer is a 'no_depreciation' status that names no
  // booking, rather than an error.
  EXPECT_EQ(post(2023, clerk_).body,
            R"({"status":"no_depreciation","year":2023,"message":"Geen activa met afschrijving in dit jaar."})");

  // Four at once: one booking, the other three find it.
  std::vector<std::future<RawResponse>> runs;
  // std::launch::async gives every request its own thread. With the default policy the calls could
  // wait until get() and run one after another, and the race would never be tested.
  for (int i = 0; i < 4; ++i)
    runs.push_back(std::async(std::launch::async, [&] { return post(2024, clerk_); }));
  std::vector<json> answers;
  for (auto& r : runs) {
    auto got = r.get();
    ASSERT_EQ(got.status, 200) << got.body;
    answers.push_back(json::parse(got.body));
  }
  const auto posted = std::count_if(answers.begin(), answers.end(),
                                    [](const json& a) { return a["status"] == "posted"; });
  // Has to be fatal: the search below dereferences its result, which would be the end iterator if
  // no request had posted.
  ASSERT_EQ(posted, 1);
  const auto id = std::find_if(answers.begin(), answers.end(), [](const json& a) {
                    return a["status"] == "posted";
                  })->at("transaction_id");
  // The losers must name the same transaction id as the winner, so a caller can open the booking
  // whichever request came first.
  for (const auto& a : answers) {
    if (a["status"] == "posted") {
      EXPECT_EQ(a.dump(), R"({"status":"posted","transaction_id":)" + id.dump() +
                              R"(,"year":2024,"total_depreciation":"800.00","asset_count":2,"journal_id":"MEMO"})");
    } else {
      EXPECT_EQ(a.dump(), R"({"status":"already_posted","transaction_id":)" + id.dump() +
                              R"(,"year":2024,"message":"Afschrijvings-boeking voor dit jaar bestaat al."})");
    }
  }
  // Grouping by booking gives one row per transaction with its lines joined into one text, so a
  // single row means a single booking. Each asset has a debit on its expense account and a credit
  // on the cumulative account, with the amounts in the decimals of its price.
  auto lines = server_.pool().fetch_all(
      "SELECT t.description || '|' || t.period_number || '|' || t.date || '|' || "
      "group_concat(l.line_nr || ':' || l.account_id || ':' || l.debit_credit || ':' || l.amount "
      "|| ':' || l.description, ';') FROM transactions t JOIN transaction_lines l ON "
      "l.company_id = t.company_id AND l.transaction_id = t.id WHERE t.company_id = 'A' GROUP BY "
      "t.id ORDER BY l.line_nr");
  ASSERT_EQ(lines->rows.size(), 1u);
  EXPECT_EQ(*lines->rows.at(0).text(0),
            "Afschrijving 2024 - vaste activa|12|2024-12-31|1:4410:Debit:200.00:Bureau (a2);"
            "2:00400:Credit:200.00:Bureau (a2);3:44400:Debit:600:Laptop (a1);"
            "4:00400:Credit:600:Laptop (a1)");

  // A hand-made booking of the year in the memorial journal blocks the posting as well.
  testing::seed_booking(server_.pool(), {.company = "A",
                                         .id = 900,
                                         .date = "2025-12-31",
                                         .description = "afschrijving 2025 handmatig",
                                         .period = 12});
  // The earlier booking is recognised although its description starts in lower case and goes on
  // differently from the generated one. Its own number, 900, is returned.
  EXPECT_NE(post(2025, clerk_).body.find(R"("status":"already_posted","transaction_id":900)"),
            std::string::npos);
  // A closed period 12 refuses the posting; nothing is written.
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
               "start_date, end_date, status) VALUES ('A', 2026, 12, 'dec', '2026-12-01', "
               "'2026-12-31', 'Closed')");
  // The desk of 2024 runs for five years and still has 200.00 to post in 2026, so the request gets
  // as far as the closed period instead of ending at 'no_depreciation'.
  expect_error(post(2026, clerk_), 403, "error.period_closed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE fiscal_year = 2026"), 0);
}

TEST_F(AnnualReportData, TheInvestmentDeductionCountsTheYearsPurchasesAboveTheMinimum) {
  // Each row sits on one side of a limit. A price of 450 is not above the minimum while 450.01 is,
  // and 450.01 + 2449.99 makes 2900.00. Of the assets sold in 2026 the one bought in 2022 is a
  // candidate and the one from 2021 is not. An empty disposal date counts as not sold.
  server_.exec(
      "INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price, "
      "disposed_date) VALUES "
      "('a1', 'A', 'Stoel', '2026-02-01', '450', NULL), "
      "('a2', 'A', 'Bureau', '2026-03-01', '450.01', '2026-11-30'), "
      "('a3', 'A', 'Laptop', '2026-04-01', '2449.99', ''), "
      "('a4', 'A', 'Bus', '2022-05-01', 'x', '2026-06-01'), "
      "('a5', 'A', 'Kast', '2021-05-01', '900', '2026-06-01'), "
      "('a6', 'A', 'Printer', '2025-05-01', '900', '2025-06-01')");
  auto r = send("GET", "/fixed-assets/kia?company_id=A&year=2026", reader_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The total of 2900.00 is exactly the upper end of the bracket without a deduction, so the
  // amount is "0". The part with the rate uses the delimiter j because its text contains a bracket
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(r.body,
            R"({"year":2026,"company_id":"A","total_investment":"2900.00","qualifying_count":2,"qualifying_assets":[)"
            R"({"id":"a2","description":"Bureau","purchase_date":"2026-03-01","purchase_price":"450.01"},)"
            R"({"id":"a3","description":"Laptop","purchase_date":"2026-04-01","purchase_price":"2449.99"}],)"
            R"j("kia":{"rates_year":2026,"total_investment":"2900.00","kia_amount":"0","rate_description":"geen aftrek (investering t/m €2.900)","source":"Belastingdienst — Kleinschaligheidsinvesteringsaftrek 2026 (overgenomen 2026-05-22)"},"kia_available":true,"disposal_candidates":[)j"
            R"({"id":"a4","description":"Bus","purchase_date":"2022-05-01","purchase_price":"0","disposed_date":"2026-06-01"},)"
            R"({"id":"a2","description":"Bureau","purchase_date":"2026-03-01","purchase_price":"450.01","disposed_date":"2026-11-30"}],"min_investment_per_asset":450})");
  // Without rates for the year only the deduction is missing: kia is null and kia_available false,
  // but the purchases are still added up, here the one printer of 900.
  auto other = json::parse(send("GET", "/fixed-assets/kia?company_id=A&year=2025", reader_).body);
  EXPECT_TRUE(other["kia"].is_null());
  EXPECT_EQ(other["kia_available"], false);
  EXPECT_EQ(other["total_investment"], "900");
  // June has no 31st day. The printer was bought in 2025, yet its date stops the request for 2026:
  // disposal dates are read for assets outside the year's purchases too.
  server_.exec("UPDATE fixed_assets SET disposed_date = '2026-6-31' WHERE id = 'a6'");
  expect_error(send("GET", "/fixed-assets/kia?company_id=A&year=2026", reader_), 400,
               "Invalid date: 2026-6-31");
}

// ---- capital mutations over the year's bookings ------------------------------------------------

class CapitalMutations : public AnnualReportData {
 protected:
  // The base goes first, as the accounts and journals refer to company A, which it creates. BEGIN
  // is of the opening type and MEM is not; the tests below depend on that difference.
  void SetUp() override {
    AnnualReportData::SetUp();
    for (const auto& [id, type] : std::vector<std::pair<std::string, std::string>>{
             {"8000", "ProfitLoss"}, {"0500", "Balance"}, {"0600", "Balance"}, {"0700", "Balance"}})
      server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                   "VALUES ('A', ?1, ?1, ?2)",
                   {id, type});
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('A', 'BEGIN', 'b', 'Opening'), ('A', 'MEM', 'm', 'Memorial')");
  }
  // One line of its own booking in the year 2024.
  void line(const std::string& journal, int period, const std::string& account,
            const std::string& side, const std::string& amount, bool posted = true) {
    // Goes past the API straight to the database, which allows a booking with a single line and no
    // counterpart. The number is raised before use, so each line is a separate booking and can be
    // posted or not on its own.
    testing::seed_booking(server_.pool(), {.company = "A",
                                           .id = ++booking_,
                                           .journal = journal,
                                           .date = "2024-03-01",
                                           .period = period,
                                           .posted = posted,
                                           .lines = {{.account = account,
                                                      .amount = amount,
                                                      .side = side}}});
  }
  std::int64_t booking_ = 1000;  // above the numbers the booking service hands out
};

TEST_F(CapitalMutations, PartnersGetTheirOpeningMovementsInterestAndShareOfTheResult) {
  // Without stakeholders the partner list is empty and the result is "0", not an error.
  EXPECT_EQ(send("GET", "/capital-mutations?company_id=A&fiscal_year=2024", reader_).body,
            R"({"fiscal_year":2024,"net_result":"0","partners":[]})");
  // The four partners cover the ways accounts can be linked: two different ones, the same one
  // twice, none at all, and an empty text. Only the one with none gets an error entry in place of
  // figures; the empty text counts as a linked account without movements.
  const auto jan = stakeholder("A", {{"name", "Jan"}, {"capital_account_id", "0500"},
                                     {"current_account_id", "0600"}});
  const auto piet = stakeholder("A", {{"name", "Piet"}, {"share_pct", "50"},
                                      {"capital_account_id", "0700"}, {"current_account_id", "0700"},
                                      {"sort_order", 1}});
  const auto kees = stakeholder("A", {{"name", "Kees"}, {"sort_order", 2}});
  const auto leeg = stakeholder("A", {{"name", "Leeg"}, {"share_pct", "10"},
                                      {"capital_account_id", ""}, {"sort_order", 3}});
  // This year's row wins over Jan's own 100; another year's row for Piet has no effect.
  for (const auto& [who, year, share, interest] :
       std::vector<std::tuple<std::string, int, std::string, std::string>>{
           {jan, 2024, "60", "1000"}, {piet, 2023, "10", "99"}})
    ASSERT_EQ(send("POST", "/profit-shares", clerk_,
                   {{"company_id", "A"}, {"stakeholder_id", who}, {"fiscal_year", year},
                    {"share_pct", share}, {"fixed_interest_amount", interest}})
                  .status,
              200);

  // The only line of the five on or around the result account that counts for the result, with an
  // odd cent so that the percentages need rounding.
  line("MEM", 3, "8000", "Credit", "10000.05");
  line("BEGIN", 2, "8000", "Credit", "999");      // an opening journal: not in the result
  line("MEM", 0, "8000", "Credit", "888");        // period 0: not in the result
  line("MEM", 4, "8000", "Credit", "777", false);  // not posted: nowhere
  // Period 0 makes a line an opening line whatever its journal, and the next line shows that an
  // opening journal does so whatever its period. Jan therefore opens with 1000.00 + 500 = 1500.00
  // over his two accounts.
  line("MEM", 0, "0500", "Credit", "1000.00");    // opening
  line("BEGIN", 1, "0600", "Credit", "500");      // opening through the journal type
  line("MEM", 5, "0600", "Debit", "200");         // withdrawal
  line("MEM", 6, "0500", "Credit", "300");        // contribution
  line("MEM", 6, "0600", "Credit", "50", false);  // not posted

  // 60% of 10000.05 is 6000.030; 50% is 5000.025, to even 5000.02; 10% is 1000.005 -> 1000.00.
  auto r = send("GET", "/capital-mutations?company_id=A&fiscal_year=2024", reader_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Jan closes at 1500.00 - 200 + 300 + 1000 + 6000.03 = 8600.03. Piet has no row for 2024 and
  // falls back on his own 50, without interest. Kees stays in the list with an error, so one
  // incomplete partner does not block the others.
  EXPECT_EQ(r.body,
            R"({"fiscal_year":2024,"net_result":"10000.05","partners":[)"
            R"({"stakeholder_id":")" + jan + R"(","name":"Jan","role":"partner","share_pct":"60",)"
            R"("account_ids":["0500","0600"],"opening_balance":"1500.00","withdrawals":"200",)"
            R"("contributions":"300","interest_allowance":"1000","profit_share_amount":"6000.03",)"
            R"("closing_balance":"8600.03"},)"
            R"({"stakeholder_id":")" + piet + R"(","name":"Piet","role":"partner","share_pct":"50",)"
            R"("account_ids":["0700","0700"],"opening_balance":"0","withdrawals":"0",)"
            R"("contributions":"0","interest_allowance":"0","profit_share_amount":"5000.02",)"
            R"("closing_balance":"5000.02"},)"
            R"({"stakeholder_id":")" + kees + R"(","name":"Kees","role":"partner","share_pct":"100.00",)"
            R"("error":"geen kapitaal- of rekening-courantrekening gekoppeld"},)"
            R"({"stakeholder_id":")" + leeg + R"(","name":"Leeg","role":"partner","share_pct":"10",)"
            R"("account_ids":[""],"opening_balance":"0","withdrawals":"0",)"
            R"("contributions":"0","interest_allowance":"0","profit_share_amount":"1000.00",)"
            R"("closing_balance":"1000.00"}]})");

  // A loss year lowers the balances; shares are not checked to add up to 100.
  line("MEM", 7, "8000", "Debit", "20000.05");
  // The result is now 10000.05 - 20000.05 = -10000.00. Jan takes 60% of it, and 1500.00 - 200 +
  // 300 + 1000 - 6000.00 gives -3400.00.
  auto loss = json::parse(send("GET", "/capital-mutations?company_id=A&fiscal_year=2024", reader_).body);
  EXPECT_EQ(loss["net_result"], "-10000.00");
  EXPECT_EQ(loss["partners"][0]["profit_share_amount"], "-6000.00");
  EXPECT_EQ(loss["partners"][0]["closing_balance"], "-3400.00");
  EXPECT_EQ(loss["partners"][1]["profit_share_amount"], "-5000.00");

  auto missing = send("GET", "/capital-mutations?company_id=A", reader_);
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("missing field `fiscal_year`"), std::string::npos) << missing.body;
}

// ---- the capital correction and the stock mutation -------------------------------------------

class CorrectionBookings : public CapitalMutations {
 protected:
  // Adds the accounts the bookings fall back on: 0900 as the counterpart of a capital correction,
  // 3000 and 7000 for the stock mutation.
  void SetUp() override {
    CapitalMutations::SetUp();
    for (const char* id : {"0900", "3000", "7000"})
      server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                   "VALUES ('A', ?1, ?1, 'Balance')",
                   {id});
  }
  // Defaults to 2024 with 0900 as the counterpart; a case adds the partner and the target, or
  // overrides a default.
  RawResponse correct(const json& members, const Caller& who) {
    json body = {{"company_id", "A"}, {"fiscal_year", 2024}, {"offset_account_id", "0900"}};
    body.update(members);
    return send("POST", "/capital-mutations/book-correction", who, body);
  }
  // Leaves out both the amount and the target, so a test has to choose one; without either the
  // request is refused.
  RawResponse stock(const json& members, const Caller& who) {
    json body = {{"company_id", "A"},
                 {"fiscal_year", 2024},
                 {"voorraad_account_id", "3000"},
                 {"kostprijs_account_id", "7000"}};
    body.update(members);
    return send("POST", "/capital-mutations/book-voorraadmutation", who, body);
  }
  // "journal|period|date|posted|account:side:amount:description;..." of a stored booking.
  std::string booking(std::int64_t id) {
    auto rows = server_.pool().fetch_all(
        "SELECT t.journal_id || '|' || t.period_number || '|' || t.date || '|' || t.is_posted "
        "|| '|' || group_concat(l.account_id || ':' || l.debit_credit || ':' || l.amount || "
        "':' || l.description || ':' || l.effective_date, ';') FROM transactions t JOIN "
        "transaction_lines l ON l.company_id = t.company_id AND l.transaction_id = t.id WHERE "
        "t.company_id = 'A' AND t.id = ?1 GROUP BY t.id ORDER BY l.line_nr",
        {id});
    // An unknown number gives an empty string, so a comparison fails with a readable difference
    // instead of an exception.
    return rows->rows.empty() ? "" : *rows->rows.at(0).text(0);
  }
  // Only for answers that booked something. A 'no-op' answer has no transaction_id and at() throws
  // on it.
  static std::int64_t id_of(const RawResponse& r) {
    return json::parse(r.body).at("transaction_id").get<std::int64_t>();
  }
};

TEST_F(CorrectionBookings, TheCapitalCorrectionBooksTheDifferenceOnTheFirstOfJanuary) {
  const auto jan = stakeholder("A", {{"name", "Jan"}, {"capital_account_id", "0500"},
                                     {"current_account_id", "0600"}});
  const auto kees = stakeholder("A", {{"name", "Kees"}});
  // Period 0 makes this the opening balance of 1000.00. The 77 in period 3 is a movement of the
  // year and must not show up in the balance before the correction.
  line("MEM", 0, "0500", "Credit", "1000.00");
  line("MEM", 3, "0600", "Credit", "77");  // not an opening line

  // From 1000.00 to 1500 takes 500.00, credited to the capital account and debited to the
  // counterpart. The booking lands in period 0 of an opening journal, so the next request already
  // counts it as opening balance.
  auto up = correct({{"stakeholder_id", jan}, {"target_opening_balance", "1500"}}, clerk_);
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_EQ(up.body, R"({"status":"booked","transaction_id":)" + std::to_string(id_of(up)) +
                         R"(,"current_opening_balance_before":"1000.00","target_opening_balance":"1500",)"
                         R"("correction_amount":"500.00","target_account_id":"0500","offset_account_id":"0900"})");
  EXPECT_EQ(booking(id_of(up)),
            "BEGIN|0|2024-01-01|1|0500:Credit:500.00:Correctie opening 1-1-2024:2024-01-01;"
            "0900:Debit:500.00:Tegenrekening kapitaal-correctie Jan:2024-01-01");

  // Taken after the first correction, so the final count can show that only the downward one was
  // added.
  const auto transactions = count("SELECT COUNT(*) FROM transactions");
  EXPECT_EQ(correct({{"stakeholder_id", jan}, {"target_opening_balance", "1500"}}, clerk_).body,
            R"({"status":"no-op","current_opening_balance":"1500.00","target_opening_balance":"1500","correction_amount":"0"})");

  // Downwards onto another account, into a journal made on first use.
  auto down = correct({{"stakeholder_id", jan}, {"target_opening_balance", "800"},
                       {"target_account_id", "0600"}, {"journal_id", "OPEN2"},
                       {"description", "eigen"}},
                      clerk_);
  ASSERT_EQ(down.status, 200) << down.body;
  EXPECT_NE(down.body.find(R"("correction_amount":"-700.00","target_account_id":"0600")"),
            std::string::npos)
      << down.body;
  // The way from 1500.00 to 800 is -700.00. The lines hold the amount without its sign and swap
  // sides instead. The description sent along, "eigen", does not appear in the texts of the lines.
  EXPECT_EQ(booking(id_of(down)),
            "OPEN2|0|2024-01-01|1|0600:Debit:700.00:Correctie opening 1-1-2024:2024-01-01;"
            "0900:Credit:700.00:Tegenrekening kapitaal-correctie Jan:2024-01-01");
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'OPEN2' AND journal_type = 'Opening' "
                  "AND description = 'Opening balance'"),
            1);

  // Wrapped in a lambda because a member function cannot be passed on without its object. Kees has
  // no capital account, so his case needs the target account that Jan's cases can leave out.
  expect_refusals([&](const json& b, const Caller& who) { return correct(b, who); }, {
      {{{"stakeholder_id", jan}, {"target_opening_balance", "1"}}, &client_, 400,
       "error.permission_denied"},
      {{{"stakeholder_id", jan}, {"target_opening_balance", " 1"}}, &clerk_, 400,
       "target_opening_balance ' 1' is geen geldig getal"},
      {{{"stakeholder_id", "nobody"}, {"target_opening_balance", "1"}}, &clerk_, 404,
       "Stakeholder 'nobody' not found"},
      {{{"stakeholder_id", kees}, {"target_opening_balance", "1"}}, &clerk_, 400,
       "Geen target_account_id opgegeven en vennoot heeft geen capital_account_id"},
      {{{"stakeholder_id", jan}, {"target_opening_balance", "1"}, {"target_account_id", "0900"}},
       &clerk_, 400, "target_account_id en offset_account_id moeten verschillend zijn"},
  });
  // The right to manage the ledger alone does not store a booking: the booking right is asked
  // too, before any journal is made.
  server_.exec("INSERT INTO group_permissions (company_id, group_id, permission_key) SELECT 'A', "
               "id, 'ledger.manage' FROM groups WHERE company_id = 'A' AND name = 'Klant'");
  // The same kind of request is refused for a client without this right. Its success shows that
  // the grant took effect, so the refusals that follow come from the booking right.
  ASSERT_EQ(send("POST", "/texts", client_, {{"company_id", "A"}, {"key", "k"}, {"value", "v"}})
                .status,
            200);
  expect_error(correct({{"stakeholder_id", jan}, {"target_opening_balance", "9"},
                        {"journal_id", "NEW"}},
                       client_),
               400, "error.permission_denied");
  expect_error(stock({{"mutation_amount", "5"}, {"journal_id", "NEW"}}, client_), 400,
               "error.permission_denied");
  // Journals are made on first use. No 'NEW' here means that the right was checked before that
  // step.
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'NEW'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), transactions + 1);
}

TEST_F(CorrectionBookings, TheStockMutationBooksAnAmountOrTheWayToTheTarget) {
  // When both are sent the amount wins: the target of 1 is ignored, and the balance and the target
  // come back as null. A negative amount credits the stock account and debits the cost account
  // with 250.
  auto given = stock({{"mutation_amount", "-250"}, {"target_closing_balance", "1"}}, clerk_);
  ASSERT_EQ(given.status, 200) << given.body;
  EXPECT_EQ(given.body, R"({"status":"booked","transaction_id":)" + std::to_string(id_of(given)) +
                            R"(,"current_closing_balance_before":null,"target_closing_balance":null,)"
                            R"("correction_amount":"-250","voorraad_account_id":"3000","kostprijs_account_id":"7000"})");
  EXPECT_EQ(booking(id_of(given)),
            "MEMO|12|2024-12-31|1|3000:Credit:250:Voorraad correctie:2024-12-31;"
            "7000:Debit:250:Kostprijs aanpassing:2024-12-31");
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE id = 'MEMO' AND journal_type = "
                  "'Memorial' AND description = 'Memoriaal'"),
            1);

  line("MEM", 3, "3000", "Debit", "12250.00");  // with the -250 above: 12000.00
  // The closing balance is debit minus credit, so 12250.00 - 250 = 12000.00, and reaching 10000
  // takes -2000.00.
  auto target = stock({{"target_closing_balance", "10000"}}, clerk_);
  ASSERT_EQ(target.status, 200) << target.body;
  EXPECT_NE(target.body.find(R"("current_closing_balance_before":"12000.00","target_closing_balance":"10000","correction_amount":"-2000.00")"),
            std::string::npos)
      << target.body;
  // The target is compared by value, so "10000.0" equals the balance of 10000.00 and nothing is
  // booked. The answer repeats the target as it was sent.
  EXPECT_EQ(stock({{"target_closing_balance", "10000.0"}}, clerk_).body,
            R"({"status":"no-op","current_closing_balance":"10000.00","target_closing_balance":"10000.0","correction_amount":"0"})");

  // Dated on its period's last day; a period below 1 is bounded to period 1.
  for (const auto& [period, date] : std::vector<std::pair<int, std::string>>{
           {6, "2024-06-30"}, {0, "2024-01-31"}, {2, "2024-02-29"}}) {
    // For period 0 the booking itself keeps the 0 and only its date is taken from January.
    // February ends on the 29th, as 2024 is a leap year. The 20 characters compared reach just
    // past the posted flag, which works for periods of one digit.
    auto r = stock({{"mutation_amount", "5"}, {"period_number", period}}, clerk_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(booking(id_of(r)).substr(0, 20),
              "MEMO|" + std::to_string(period) + "|" + date + "|1|");
  }

  const auto transactions = count("SELECT COUNT(*) FROM transactions");
  // The second case has two faults, equal accounts and an unreadable amount, and shows that the
  // accounts are compared first.
  expect_refusals([&](const json& b, const Caller& who) { return stock(b, who); }, {
      {{{"mutation_amount", "5"}}, &client_, 400, "error.permission_denied"},
      {{{"kostprijs_account_id", "3000"}, {"mutation_amount", "veel"}}, &clerk_, 400,
       "voorraad_account_id en kostprijs_account_id moeten verschillend zijn"},
      {{{"mutation_amount", "veel"}}, &clerk_, 400, "mutation_amount 'veel' is geen geldig getal"},
      {{{"target_closing_balance", "1e3"}}, &clerk_, 400,
       "target_closing_balance '1e3' is geen geldig getal"},
      {json::object(), &clerk_, 400, "Geef mutation_amount óf target_closing_balance mee"},
  });
  // A closed period 12 is refused by the booking service.
  server_.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
               "start_date, end_date, status) VALUES ('A', 2024, 12, 'dec', '2024-12-01', "
               "'2024-12-31', 'Closed')");
  // No period is given, so the mutation goes to period 12, the one just closed. The count after it
  // shows that neither this request nor the refusals before it stored a booking.
  expect_error(stock({{"mutation_amount", "5"}}, clerk_), 403, "error.period_closed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), transactions);
}

TEST_F(CorrectionBookings, AHardApprovalRuleHoldsACorrection) {
  // The rule asks for approval when a debit goes over 1000. The correction below debits its
  // counterpart with 5000 and so falls under it.
  server_.exec(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
      "SELECT 'r1', 'A', 'groot', '{\"type\":\"amount_over\",\"amount\":\"1000\","
      "\"side\":\"debit\"}', id, 'hard' FROM groups WHERE company_id = 'default' AND name = "
      "'Admin'");
  const auto jan = stakeholder("A", {{"name", "Jan"}, {"capital_account_id", "0500"}});
  auto r = correct({{"stakeholder_id", jan}, {"target_opening_balance", "5000"}}, clerk_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The fourth field is the posted flag: the request succeeds with a 200, but the booking is
  // stored with 0 and waits for approval.
  EXPECT_EQ(booking(id_of(r)).substr(0, 23), "BEGIN|0|2024-01-01|0|05");
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'pending'"), 1);
  // Held, it is no posted opening line yet.
  EXPECT_EQ(correct({{"stakeholder_id", jan}, {"target_opening_balance", "5000"}}, clerk_).status,
            200);
  // The opening balance still reads as nothing while the first booking is held, so the same
  // request books once more instead of ending in a 'no-op'. That makes two stored bookings.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
}

}  // namespace
}  // namespace korvanta
