// The saved custom-report routes over real HTTP on a real database file: two bookkeepers of
// one company, a client and an API key; who sees and changes which report; the dashboards; the
// run with its date overrides and the preview with the engine's exact cents.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/testing/server.h"
#include "testing/bookings.h"
#include "testing/database.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// The plain valid definition the tests start from: one row per account, a single total column, and
// the whole of 2024 as date range. Tests copy it before changing a part.
const json kTotal = {{"rows", {{"type", "account"}}},
                     {"columns", {{"type", "total"}}},
                     {"filter", {{"date_range", {{"from", "2024-01-01"}, {"to", "2024-12-31"}}}}}};

class CustomReportRoutes : public ::testing::Test {
 protected:
  // Company B has no users here; it exists so that requests naming it can be refused. One account
  // is of the profit and loss kind and one of the balance kind, so a booking between them shows on
  // both sides of a report. The journal insert tolerates a MEMO journal that is already there.
  CustomReportRoutes() {
    server_.add_company("A", "A BV");
    server_.add_company("B", "B BV");
    server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                 "('A', '4000', 'Huur', 'ProfitLoss'), ('A', '1100', 'Bank', 'Balance')");
    server_.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                 "VALUES ('A', 'MEMO', 'Memoriaal', 'Memorial')");
    anna_id_ = server_.add_user("anna", "A", "Boekhouder");
    anna_ = server_.login(anna_id_);
    bert_ = server_.login(server_.add_user("bert", "A", "Boekhouder"));
    klant_ = server_.login(server_.add_user("klant", "A", "Klant"));
    api_ = server_.api_key(server_.add_user("machine", "A", "Api"), "A");
  }

  // The company goes into the query and not into the body, which leaves the tests free to put a
  // different company_id in the body and see which one counts.
  RawResponse post(const std::string& path, const json& body, const Caller& who,
                   const std::string& company = "A") {
    return server_.post("/api/v1/custom-reports" + path + "?company_id=" + company, body.dump(),
                        who);
  }
  // Unlike post(), this adds no company, so the path must bring its own company_id.
  RawResponse get(const std::string& path, const Caller& who) {
    return server_.get("/api/v1/custom-reports" + path, who);
  }
  // Parsing with exceptions off gives a discarded value for a broken body, so the failed status is
  // reported instead of a parse exception. ASSERT cannot be used here, because the function
  // returns a value.
  static json ok(const RawResponse& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }
  // Gives "" both for a body that is not a JSON object and for an object without error_key, so an
  // empty result does not tell the two apart.
  static std::string key_of(const RawResponse& r) {
    auto b = json::parse(r.body, nullptr, false);
    return b.is_object() ? b.value("error_key", "") : "";
  }
  // Entries of extra replace the defaults at the top level: a config given there takes the place
  // of kTotal as a whole and is not merged into it. A refused creation reports a failure and
  // returns an empty id.
  std::string create(const std::string& name, const Caller& who, json extra = json::object()) {
    json body = {{"name", name}, {"config", kTotal}};
    body.update(extra);
    json r = ok(post("/create", body, who));
    return r.value("id", "");
  }
  std::vector<std::string> names(const json& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i["name"]);
    return out;
  }
  // A MEMO booking of fiscal year 2024, whatever its date.
  void book(int id, const char* date, std::vector<testing::SeedLine> lines) {
    // The fiscal year is fixed while the date varies, so a test can tell a selection by date from
    // one by fiscal year.
    testing::seed_booking(server_.pool(), {.company = "A", .id = id, .date = date,
                                           .fiscal_year = 2024, .lines = std::move(lines)});
  }
  static testing::SeedLine line(const char* account, const char* side, const char* amount) {
    return {.account = account, .amount = amount, .side = side, .description = "r"};
  }
  // The lists come newest change first. Setting the times by hand makes their order independent of
  // how quickly the rows were created. The format with a space differs from the one the update
  // route writes, which the update test uses.
  void touched(const std::string& id, const std::string& when) {
    server_.exec("UPDATE saved_reports SET updated_at = ?1 WHERE id = ?2", {when, id});
  }

  TestServer server_;
  std::string anna_id_;
  Caller anna_, bert_, klant_, api_;
};

TEST_F(CustomReportRoutes, CreateStoresTheCallerAsOwnerAndChecksInOrder) {
  // The owner is taken from the login: an owner_user_id in the body is ignored, like the unknown
  // field, and neither causes an error. The name is stored without its surrounding blanks.
  json r = ok(post("/create", {{"name", "  Kosten  "}, {"config", kTotal},
                               {"owner_user_id", "someone-else"}, {"unknown", 1}},
                   anna_));
  EXPECT_EQ(r["status"], "created");
  const std::string id = r["id"];
  // Four characters of prefix and 32 more.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.rfind("rep_", 0), 0u);
  json got = ok(get("/get?company_id=A&id=" + id, anna_));
  EXPECT_EQ(got["name"], "Kosten");
  EXPECT_EQ(got["description"], nullptr);
  EXPECT_EQ(got["report_type"], "ledger");
  EXPECT_EQ(got["visibility"], "private");
  EXPECT_EQ(got["owner_user_id"], anna_id_);
  EXPECT_EQ(got["chart_type"], "none");
  EXPECT_EQ(got["pinned_dashboard"], false);
  EXPECT_EQ(got["config"]["filter"]["date_range"]["from"], "2024-01-01");
  // kTotal has no sort, so the answer holds the definition with its defaults filled in, not merely
  // the text that was sent.
  EXPECT_EQ(got["config"]["sort"], (json{{"by", "label"}, {"direction", "asc"}}));

  struct Case {
    json body;
    int status;
    std::string key;
  };
  const json bad_level = {{"rows", {{"type", "account_group"}, {"level", 9}}},
                          {"columns", {{"type", "total"}}}};
  // The first case has two faults, a blank name and a bad level, and must report the name: that
  // pins the order of the checks. An unknown visibility is reported under the constraint key, not
  // a report key of its own. "Kosten " collides with the stored name once trimmed, and an explicit
  // null for chart_type is a malformed body, not a request for the default.
  const Case cases[] = {
      {{{"name", " \t"}, {"config", bad_level}}, 400, "error.report.name_required"},
      {{{"name", "x"}, {"config", bad_level}}, 400, "error.report.invalid_account_group_level"},
      {{{"name", "x"}, {"config", kTotal}, {"chart_type", "Bar"}}, 400,
       "error.report.invalid_chart_type"},
      {{{"name", "x"}, {"config", kTotal}, {"visibility", "public"}}, 400,
       "error.check_constraint"},
      {{{"name", "Kosten "}, {"config", kTotal}}, 409, "error.already_exists"},
      {{{"name", "x"}, {"config", kTotal}, {"chart_type", nullptr}}, 422, ""},
  };
  for (const auto& c : cases) {
    RawResponse resp = post("/create", c.body, anna_);
    EXPECT_EQ(resp.status, c.status) << c.body;
    // The 422 case lists no key, so its status alone is compared.
    if (!c.key.empty()) {
      EXPECT_EQ(key_of(resp), c.key) << c.body;
    }
  }
  // Just the first report exists, so none of the refused bodies left a row.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM saved_reports"), 1);

  // Designing needs report.custom: the client and the API key have only report.view.
  EXPECT_EQ(key_of(post("/create", {{"name", "y"}, {"config", kTotal}}, klant_)),
            "error.permission_denied");
  EXPECT_EQ(key_of(post("/create", {{"name", "y"}, {"config", kTotal}}, api_)),
            "error.permission_denied");
  // The body's company wins over the query's; a blank one names none, so the query's counts.
  EXPECT_EQ(post("/create", {{"company_id", "B"}, {"name", "y"}, {"config", kTotal}}, anna_).status,
            403);
  EXPECT_EQ(post("/create", {{"company_id", " "}, {"name", "y"}, {"config", kTotal}}, anna_).status,
            200);
}

TEST_F(CustomReportRoutes, VisibilityAndOwnershipAcrossTwoUsers) {
  const std::string mine = create("Prive", anna_);
  const std::string shared = create("Gedeeld", anna_, {{"visibility", "shared"}});
  // Written straight into the table because the create route sets the caller as owner and checks
  // the definition. This row has no owner and a config that is not JSON.
  server_.exec("INSERT INTO saved_reports (id, company_id, name, config_json, description, "
               "pinned_dashboard) VALUES ('free', 'A', 'Zonder eigenaar', 'niet json', NULL, 1)");
  touched(mine, "2026-01-03 00:00:00");
  touched(shared, "2026-01-02 00:00:00");
  touched("free", "2026-01-01 00:00:00");

  EXPECT_EQ(names(ok(get("/list?company_id=A", anna_))["items"]),
            (std::vector<std::string>{"Prive", "Gedeeld", "Zonder eigenaar"}));
  // "Zonder eigenaar" is private by the column's default yet appears for bert, since without an
  // owner there is nobody to keep it private to. Anna's "Prive" is absent.
  EXPECT_EQ(names(ok(get("/list?company_id=A", bert_))["items"]),
            (std::vector<std::string>{"Gedeeld", "Zonder eigenaar"}));
  EXPECT_EQ(names(ok(get("/list?company_id=A", api_))["items"]),
            (std::vector<std::string>{"Gedeeld", "Zonder eigenaar"}));
  json free = ok(get("/list?company_id=A", klant_))["items"][1];
  // The comparison covers the whole object, so it also fixes that a list entry carries no config.
  // created_at is copied from the answer because its value is not known beforehand.
  EXPECT_EQ(free, (json{{"id", "free"}, {"name", "Zonder eigenaar"}, {"description", nullptr},
                        {"report_type", "ledger"}, {"visibility", "private"},
                        {"owner_user_id", nullptr}, {"chart_type", "none"},
                        {"pinned_dashboard", true}, {"created_at", free["created_at"]},
                        {"updated_at", "2026-01-01 00:00:00"}}));
  // An unreadable definition is returned as null and does not make the request fail, so the report
  // can still be opened.
  EXPECT_EQ(ok(get("/get?company_id=A&id=free", bert_))["config"], nullptr);

  // A hidden report answers 404 with the same kind of parameters as a missing one, so bert does
  // not learn that it exists. The shared report, which he can see, answers 403 when he tries to
  // change it.
  RawResponse hidden = get("/get?company_id=A&id=" + mine, bert_);
  EXPECT_EQ(hidden.status, 404);
  EXPECT_EQ(json::parse(hidden.body)["error_params"],
            (json{{"entity", "SavedReport"}, {"id", mine}}));
  EXPECT_EQ(get("/get?company_id=B&id=" + shared, bert_).status, 403);  // not bert's company

  // Bert may not change anna's shared report; her private one is left alone as if missing.
  EXPECT_EQ(post("/update", {{"id", shared}, {"name", "Bert"}}, bert_).status, 403);
  EXPECT_EQ(post("/delete", {{"id", shared}}, bert_).status, 403);
  // Update and delete differ for a report the caller may not see: update says "updated" and
  // changes nothing, delete says 404. The answer to an update is therefore no proof of a change,
  // which is why the name is read back as anna.
  EXPECT_EQ(ok(post("/update", {{"id", mine}, {"name", "Bert"}}, bert_)),
            (json{{"status", "updated"}}));
  EXPECT_EQ(post("/delete", {{"id", mine}}, bert_).status, 404);
  EXPECT_EQ(ok(get("/get?company_id=A&id=" + mine, anna_))["name"], "Prive");
  // A report without owner is everyone's.
  EXPECT_EQ(ok(post("/update", {{"id", "free"}, {"description", "van iedereen"}}, bert_)),
            (json{{"status", "updated"}}));
  EXPECT_EQ(ok(get("/get?company_id=A&id=free", anna_))["description"], "van iedereen");
  EXPECT_EQ(ok(post("/delete", {{"id", "free"}}, bert_)), (json{{"status", "deleted"}}));
  EXPECT_EQ(post("/delete", {{"id", "free"}}, bert_).status, 404);
}

TEST_F(CustomReportRoutes, UpdateChangesOnlyWhatIsGiven) {
  const std::string id = create("Eerste", anna_, {{"description", "oud"}});
  create("Tweede", anna_);
  // An old time in the other format makes the next update visible: "2000-01-01 00:00:00" has a
  // space at position 10 where the new stamp has a T. An update that names no field still renews
  // updated_at.
  touched(id, "2000-01-01 00:00:00");
  EXPECT_EQ(ok(post("/update", {{"id", id}}, anna_)), (json{{"status", "updated"}}));
  json after = ok(get("/get?company_id=A&id=" + id, anna_));
  EXPECT_EQ(after["description"], "oud");
  const std::string stamp = after["updated_at"];
  EXPECT_EQ(stamp.find('T'), 10u) << stamp;  // RFC 3339 in UTC, as updates write it
  EXPECT_EQ(stamp.substr(stamp.size() - 6), "+00:00") << stamp;

  // null means different things by field: it clears the description, which may be empty, but
  // leaves the name as it was, since a report must have one.
  EXPECT_EQ(ok(post("/update", {{"id", id}, {"description", nullptr}, {"name", nullptr},
                                {"chart_type", "line"}, {"pinned_dashboard", true}},
                    anna_)),
            (json{{"status", "updated"}}));
  after = ok(get("/get?company_id=A&id=" + id, anna_));
  EXPECT_EQ(after["description"], nullptr);
  EXPECT_EQ(after["name"], "Eerste");
  EXPECT_EQ(after["chart_type"], "line");
  EXPECT_EQ(after["pinned_dashboard"], true);

  const json bad_range = {{"rows", {{"type", "account"}}}, {"columns", {{"type", "total"}}},
                          {"filter", {{"date_range", {{"from", ""}, {"to", "2024-12-31"}}}}}};
  struct Case {
    json body;
    int status;
    std::string key;
  };
  // The second case pairs a good name with a bad date range. The name read back after the loop is
  // still "Eerste", so a refused update must write none of its fields.
  const Case cases[] = {
      {{{"id", id}, {"name", "  "}}, 400, "error.report.name_required"},
      {{{"id", id}, {"name", "Nieuw"}, {"config", bad_range}}, 400,
       "error.report.invalid_date_range"},
      {{{"id", id}, {"chart_type", "pie"}}, 400, "error.report.invalid_chart_type"},
      {{{"id", id}, {"visibility", "iedereen"}}, 400, "error.check_constraint"},
      {{{"id", id}, {"name", "Tweede"}}, 409, "error.already_exists"},
  };
  for (const auto& c : cases) {
    RawResponse resp = post("/update", c.body, anna_);
    EXPECT_EQ(resp.status, c.status) << c.body;
    EXPECT_EQ(key_of(resp), c.key) << c.body;
  }
  EXPECT_EQ(ok(get("/get?company_id=A&id=" + id, anna_))["name"], "Eerste");
  // An unknown id gets the same answer as a successful update.
  EXPECT_EQ(ok(post("/update", {{"id", "nope"}}, anna_)), (json{{"status", "updated"}}));
}

TEST_F(CustomReportRoutes, PreviewRunsTheEngineInExactCents) {
  // Each line is rounded to cents, halves upward, before it is added: 0.29 + 0.01 + 12.35 = 12.65.
  // Adding first would give 12.635 and so 12.64, and rounding halves to even would give 12.62. The
  // credit line becomes -12.64, which leaves the total at 0.01 although the booking itself
  // balances.
  book(1, "2024-03-01",
       {line("4000", "Debit", "0.285"), line("4000", "Debit", "0.005"),
        line("4000", "Debit", "12.345"), line("1100", "Credit", "12.635")});
  json result = ok(post("/preview", {{"config", kTotal}}, anna_));
  EXPECT_EQ(result, (json{{"columns", {"Totaal"}},
                          {"rows", {{{"code", "1100"}, {"label", "Bank"}, {"cells", {"-12.64"}}},
                                    {{"code", "4000"}, {"label", "Huur"}, {"cells", {"12.65"}}}}},
                          {"totals", {"0.01"}},
                          {"insights", json::array()}}));

  // A comparison whose previous year is empty: the percentage is null, not a huge number.
  json cmp = kTotal;
  cmp["columns"] = {{"type", "comparison"}, {"current_year", 2024}, {"previous_year", 2023},
                    {"include_variance", true}};
  // Both changes, 12.65 and 12.64, exceed the threshold of 10, so both accounts yield an insight.
  // The first is larger by one cent, which decides the order.
  cmp["insights"] = {{"enabled", true}, {"amount_threshold", 10.0}};
  json r = ok(post("/preview", {{"config", cmp}}, anna_));
  // The cells are the current year, the previous year, the difference and the percentage. With
  // 0.00 as the previous year there is nothing to divide by, so the percentage is null in the row,
  // the totals and the insight alike. Row 1 is account 4000, because rows sort by label and "Bank"
  // precedes "Huur".
  EXPECT_EQ(r["rows"][1]["cells"], (json{"12.65", "0.00", "12.65", nullptr}));
  EXPECT_EQ(r["totals"][3], nullptr);
  // Both rows are new; the larger change comes first.
  ASSERT_EQ(r["insights"].size(), 2u);
  EXPECT_EQ(r["insights"][1]["row_code"], "1100");
  EXPECT_EQ(r["insights"][0]["pct"], nullptr);
  EXPECT_EQ(r["insights"][0]["sentence_nl"],
            "Huur heeft in jaar een nieuwe post van €12,65 (vorig jaar nog €0).");

  json wide = kTotal;
  wide["columns"] = {{"type", "period"}, {"granularity", "month"}};
  // January 1900 to December 2024 is 125 years of 12 months, so 1500 columns, which is over the
  // limit.
  wide["filter"]["date_range"] = {{"from", "1900-01-01"}, {"to", "2024-12-31"}};
  EXPECT_EQ(key_of(post("/preview", {{"config", wide}}, anna_)), "error.report.too_many_columns");
  cmp["columns"]["previous_year"] = 2024;
  EXPECT_EQ(key_of(post("/preview", {{"config", cmp}}, anna_)),
            "error.report.comparison_years_equal");
  EXPECT_EQ(key_of(post("/preview", {{"config", kTotal}}, klant_)), "error.permission_denied");
}

TEST_F(CustomReportRoutes, RunReplacesTheStoredDatesAndRefusesBrokenDefinitions) {
  // The amounts 10, 20 and 40 give a different sum for each selection, so a total tells which
  // bookings were counted. All three carry fiscal year 2024, so the dates must do the selecting.
  book(1, "2023-06-01", {line("4000", "Debit", "10")});
  book(2, "2024-06-01", {line("4000", "Debit", "20")});
  book(3, "2099-06-01", {line("4000", "Debit", "40")});
  json open_ended = {{"rows", {{"type", "account"}}}, {"columns", {{"type", "total"}}}};
  const std::string none = create("Zonder", anna_, {{"config", open_ended}});
  const std::string y23 = create(
      "2023", anna_,
      {{"config", {{"rows", {{"type", "account"}}}, {"columns", {{"type", "total"}}},
                   {"filter", {{"date_range", {{"from", "2023-01-01"}, {"to", "2023-12-31"}}}}}}}});
  // dates is taken by value, so adding the id leaves the caller's object alone. The "?" stands for
  // an answer without totals and makes the comparison fail with a readable value.
  auto total = [&](const std::string& id, json dates) {
    dates["id"] = id;
    json r = ok(post("/run", dates, anna_));
    return r["totals"].empty() ? std::string("?") : r["totals"][0].get<std::string>();
  };
  // Each override replaces its own end of the stored range and leaves the other. On the report
  // without a range, a start in 2024 gives 20 + 40 = 60 and an end in 2024 gives 10 + 20 = 30.
  EXPECT_EQ(total(none, {{"date_from", "2024-01-01"}}), "60.00");
  EXPECT_EQ(total(none, {{"date_to", "2024-12-31"}}), "30.00");
  EXPECT_EQ(total(y23, json::object()), "10.00");
  // The stored start of 2023-01-01 stays and the end moves to 2024, so the result is 10 + 20 = 30.
  // With both ends replaced in reverse order, as in the next check, no booking matches and the
  // total is 0.00, not an error.
  EXPECT_EQ(total(y23, {{"date_to", "2024-12-31"}}), "30.00");
  EXPECT_EQ(total(y23, {{"date_from", "2024-12-31"}, {"date_to", "2024-01-01"}}), "0.00");
  // An empty string is a given date that is invalid; it does not fall back to the stored one.
  RawResponse empty = post("/run", {{"id", y23}, {"date_from", ""}}, anna_);
  EXPECT_EQ(key_of(empty), "error.report.invalid_date_range");

  // "{}" is valid JSON but lacks the rows and columns a definition needs. The run answers 400 with
  // a text that starts with "config JSON: ", so the fault is reported as one of the stored
  // definition.
  server_.exec("UPDATE saved_reports SET config_json = '{}' WHERE id = ?1", {none});
  RawResponse broken = post("/run", {{"id", none}}, anna_);
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(key_of(broken), "error.validation");
  EXPECT_EQ(json::parse(broken.body)["error"].get<std::string>().rfind("config JSON: ", 0), 0u);
  EXPECT_EQ(post("/run", {{"id", y23}}, bert_).status, 404);  // anna's private report
  EXPECT_EQ(post("/run", {{"id", "nope"}}, anna_).status, 404);
}

TEST_F(CustomReportRoutes, DashboardsInOrderWithTheirErrors) {
  EXPECT_EQ(ok(get("/dashboard?company_id=A", anna_)), (json{{"items", json::array()}}));
  const std::string a = create("A", anna_, {{"pinned_dashboard", true}, {"chart_type", "bar"}});
  const std::string b = create("B", anna_, {{"pinned_dashboard", true}, {"visibility", "shared"}});
  const std::string c = create("C", anna_, {{"pinned_dashboard", true}});
  const std::string d = create("D", anna_);
  touched(a, "2026-01-01 00:00:00");
  touched(b, "2026-01-03 00:00:00");
  touched(c, "2026-01-02 00:00:00");
  // Both faulty definitions are put into the table directly, since the create route checks what it
  // stores. They fail in different ways: C can be read but has an invalid level, while A cannot be
  // read as a definition.
  server_.exec("UPDATE saved_reports SET config_json = ?1 WHERE id = ?2",
               {R"({"rows":{"type":"account_group","level":9},"columns":{"type":"total"}})", c});
  server_.exec("UPDATE saved_reports SET config_json = '{}' WHERE id = ?1", {a});

  json items = ok(get("/dashboard?company_id=A", anna_))["items"];
  // The order follows updated_at, newest first: B on the 3rd, C on the 2nd, A on the 1st. D is not
  // pinned and is left out.
  EXPECT_EQ(names(items), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_TRUE(items[0].contains("result"));
  EXPECT_FALSE(items[0].contains("error"));
  // A report that fails keeps its place and carries an error instead of a result, so one broken
  // definition does not cost the user the other reports. An invalid definition gives its message
  // key, an unreadable one gives a text.
  EXPECT_EQ(items[1]["error"], "error.report.invalid_account_group_level");
  EXPECT_EQ(items[2]["chart_type"], "bar");
  EXPECT_EQ(items[2]["error"].get<std::string>().rfind("config JSON parse: ", 0), 0u);
  EXPECT_FALSE(items[2].contains("result"));
  EXPECT_EQ(names(ok(get("/dashboard?company_id=A", bert_))["items"]),
            (std::vector<std::string>{"B"}));

  // Chosen ids in their order, repeats run again, missing and hidden ones passed over.
  const std::string ids = d + ",%20," + b + ",," + d + ",nope";
  EXPECT_EQ(names(ok(get("/dashboard-data?company_id=A&ids=" + ids, anna_))["items"]),
            (std::vector<std::string>{"D", "B", "D"}));
  // D is anna's private report, so for bert it is passed over without an error, just like the
  // unknown id.
  EXPECT_EQ(names(ok(get("/dashboard-data?company_id=A&ids=" + ids, bert_))["items"]),
            (std::vector<std::string>{"B"}));
  EXPECT_EQ(ok(get("/dashboard-data?company_id=A&ids=%20,%20", anna_)),
            (json{{"items", json::array()}}));
  // Leaving out ids gives an empty list, not an error and not the pinned reports. The client may
  // ask, since looking at reports needs no right to design them.
  EXPECT_EQ(ok(get("/dashboard-data?company_id=A", klant_)), (json{{"items", json::array()}}));
  EXPECT_EQ(get("/dashboard-data?company_id=A&ids=" + d, Caller{}).status, 401);
}

}  // namespace
}  // namespace korvanta
