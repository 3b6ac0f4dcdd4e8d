// The scenario routes over real HTTP on a real database file: a what-if copy of company A, its
// list, its comparison with A before and after a booking, its removal, the refusals and guards,
// and a copy that fails part-way.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "scenarios/copy.h"
#include "testing/database.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Each test gets a fresh server whose company A holds two bookings, a sequence and five settings,
// with B as the other party for the access checks. The amounts, the ids and the clock time here
// are the source of the literals in the tests, so a change to a seed shifts expected totals,
// scenario ids and row counts further down.
class ScenarioRoutes : public ::testing::Test {
 protected:
  ScenarioRoutes() : clock_(*core::parse_rfc3339("2026-03-02T10:00:00Z")) {
    // The clock is installed before the server is built, so start-up and the logins below already
    // run on the fixed time. It is handed over as a pointer to a member, which the destructor has
    // to take back.
    core::set_clock(&clock_);
    server_.emplace();
    server_->add_company("A", "A BV");
    server_->add_company("B", "B BV");
    server_->exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('A', '8000', 'Omzet', 'ProfitLoss'), ('A', '4000', 'Kosten', 'ProfitLoss'), "
        "('A', '1100', 'Bank', 'Balance'), ('A', '0500', 'Eigen vermogen', 'Balance')");
    server_->exec(
        "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
        "('A', 'MEMO', 'Memoriaal', 'Memorial')");
    // A line without a side counts as a debit: bank 5000.00 debit against capital 5000.00 credit.
    testing::seed_booking(
        server_->pool(),
        {.company = "A", .id = 1, .date = "2026-01-01", .description = "Start",
         .lines = {{.account = "1100", .amount = "5000.00", .description = "Bank"},
                   {.account = "0500", .amount = "5000.00", .side = "Credit",
                    .description = "Kapitaal"}}});
    // Amount and base amount differ deliberately here: a total taken from the amount would give a
    // result of -999.00 where the comparison expects -250.00, and a bank balance of 4001.00
    // instead of 4750.00.
    testing::seed_booking(
        server_->pool(),
        {.company = "A", .id = 2, .date = "2026-01-10", .description = "Kosten",
         .lines = {{.account = "4000", .amount = "999.00", .base_amount = "250.00",
                    .description = "Kosten"},
                   {.account = "1100", .amount = "999.00", .side = "Credit",
                    .base_amount = "250.00", .description = "Bank"}}});
    // The bookings above were given ids 1 and 2 by hand, so the counter is set to 2 to match; the
    // next booking then gets 3. The conflict clause covers a counter row that already exists for
    // A.
    server_->exec(
        "INSERT INTO sequences (company_id, name, value) VALUES ('A', 'transaction_id', 2) "
        "ON CONFLICT(company_id, name) DO UPDATE SET value = 2");
    // The first four keys each end in a different secret suffix (password, key, token, secret), so
    // the copy test exercises each suffix once. The fifth is an ordinary setting that has to come
    // along.
    server_->exec(
        "INSERT INTO settings (company_id, key, value) VALUES ('A', 'smtp_password', 'geheim'), "
        "('A', 'integrations_master_key', 'sleutel'), ('A', 'api_token', 't'), "
        "('A', 'oauth_client_secret', 's'), ('A', 'fiscal_year_start_month', '1')");
    admin_ = server_->login(server_->add_user("admin", "default", "Admin"));
    // The list test expects this display name for the copy made by admin, and the bare username
    // for the one made by boek, whose display name is not set here.
    server_->exec("UPDATE users SET display_name = 'Anna Admin' WHERE username = 'admin'");
    // boek and klant both have access to A, but klant lacks ledger.manage; other belongs to B
    // alone. The refusal cases rest on these three differences.
    boek_ = server_->login(server_->add_user("boek", "A", "Boekhouder"));
    klant_ = server_->login(server_->add_user("klant", "A", "Klant"));
    other_ = server_->login(server_->add_user("other", "B", "Boekhouder"));
  }
  ~ScenarioRoutes() override {
    // The server goes first, while the clock it runs on is still installed. The clock is then
    // withdrawn before clock_ itself is destroyed, otherwise the global pointer would dangle into
    // the next test.
    server_.reset();
    core::set_clock(nullptr);
  }

  // The company in the query is the one the request is made under; the parent to be copied is
  // named separately in the body, and the two may differ.
  RawResponse create(const json& body, const Caller& who, const std::string& company = "A") {
    return server_->post("/api/v1/scenarios?company_id=" + company, body.dump(), who);
  }
  // The status check is non-fatal because ASSERT macros only work in functions returning void. A
  // refusal answered with a JSON object yields an empty id, so the later steps of the test fail as
  // well.
  std::string create_ok(const std::string& label, const Caller& who) {
    RawResponse r = create({{"company_id", "A"}, {"label", label}}, who);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).value("scenario_id", "");
  }
  std::int64_t count(const std::string& sql, db::Params p = {}) {
    return testing::count(server_->pool(), sql, std::move(p));
  }
  // Sums the company's rows over the tables a scenario copies. The table name is concatenated
  // because SQL cannot bind an identifier as a parameter. The row in companies is keyed by id
  // instead of company_id, so tests count it separately.
  std::int64_t rows_of(const std::string& company) {
    std::int64_t n = 0;
    for (auto t : scenarios::kScenarioTables)
      n += count("SELECT COUNT(*) FROM \"" + std::string(t) + "\" WHERE company_id = ?1",
                 {company});
    return n;
  }
  // Parsing runs with exceptions off: an empty or non-JSON body gives a discarded value, which is
  // not an object, and the key comes back as an empty string.
  static std::string error_key(const RawResponse& r) {
    auto b = json::parse(r.body, nullptr, false);
    return b.is_object() ? b.value("error_key", "") : "";
  }
  // Counts from the time now in force, so successive calls add up: from 10:00:00, advance(60)
  // gives 10:01:00.
  void advance(int seconds) {
    clock_.set(core::now() + std::chrono::seconds(seconds));
  }

  // Declared before server_, so it is destroyed after it.
  core::FixedClock clock_;
  // Optional so that construction can wait for the constructor body; a plain member would be built
  // before set_clock had run.
  std::optional<TestServer> server_;
  Caller admin_, boek_, klant_, other_;
};

TEST_F(ScenarioRoutes, CreateCopiesTheBooksWithoutSecretsAndListsNewestFirst) {
  // The label is sent with surrounding blanks and must come back trimmed. The note is sent empty,
  // which is stored as an empty string, whereas a note left out is stored as NULL.
  RawResponse r = create({{"company_id", "A"}, {"label", "  Investering  "}, {"note", ""}}, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json a = json::parse(r.body);
  const std::string id = a.at("scenario_id");
  // The id is the parent's id, the infix and the clock time to the second: A at
  // 2026-03-02T10:00:00 gives A__scn_20260302_100000. Two copies of one parent within the same
  // second therefore get the same id.
  EXPECT_EQ(id, "A__scn_20260302_100000");
  EXPECT_EQ(a.at("status"), "created");
  EXPECT_EQ(a.at("name"), "A BV — Investering");
  EXPECT_EQ(a.at("parent_company_id"), "A");
  EXPECT_EQ(a.at("label"), "Investering");
  ASSERT_EQ(a.at("rows_copied").size(), std::size(scenarios::kScenarioTables));
  // The reported counts are held against the rows actually stored under the new id, so a report
  // that merely echoes the parent's counts would not pass if rows were lost.
  for (auto t : scenarios::kScenarioTables) {
    const std::string table(t);
    EXPECT_EQ(a.at("rows_copied").at(table).get<std::int64_t>(),
              count("SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = ?1", {id}))
        << table;
  }
  // Two seeded bookings of two lines each. A table with nothing to copy, such as budgets, is still
  // reported, with 0.
  EXPECT_EQ(a.at("rows_copied").at("transaction_lines"), 4);
  EXPECT_EQ(a.at("rows_copied").at("budgets"), 0);
  // No secret travels; the ordinary setting does.
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE company_id = ?1 AND (key LIKE '%password' "
                  "OR key LIKE '%key' OR key LIKE '%token' OR key LIKE '%secret')",
                  {id}),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE company_id = ?1 AND key = "
                  "'fiscal_year_start_month'",
                  {id}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = ?1 AND is_scenario = 1 AND "
                  "scenario_note = '' AND scenario_label = 'Investering' AND "
                  "scenario_created_at = '2026-03-02T10:00:00+00:00'",
                  {id}),
            1);
  // The entry is filed under the parent, with the scenario as its entity. The pattern also fixes
  // the order of the table list: settings first, sequences last, with one sequence row copied.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'scenario_create' AND "
                  "company_id = 'A' AND entity_id = ?1 AND user_id IS NOT NULL AND details LIKE "
                  "'label=''Investering'' tables=[\"settings:%\", %\"sequences:1\"]'",
                  {id}),
            1);

  // A second one a minute later, without a note, by an administrator; then a third in the same
  // second, which collides on the id and leaves nothing.
  advance(60);
  const std::string second = create_ok("Lening", admin_);
  const auto before = count("SELECT COUNT(*) FROM companies");
  // The clock has not moved since the previous copy, so this one arrives at the same id, ending in
  // 100100.
  r = create({{"company_id", "A"}, {"label", "Nog een"}}, admin_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.scenario.company_insert_failed");
  // The refusal carries no database text.
  EXPECT_EQ(json::parse(r.body).at("error_params"), json({{"detail", ""}})) << r.body;
  // SQLite's own message for a duplicate key contains this word, so its absence shows that the
  // message was not passed on.
  EXPECT_EQ(r.body.find("constraint"), std::string::npos) << r.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = ?1 AND scenario_note IS NULL",
                  {second}),
            1);

  // Listing needs only access to the company: klant, who may not create or delete a scenario, can
  // still read the list.
  r = server_->get("/api/v1/scenarios?company_id=A&parent_company_id=A", klant_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json list = json::parse(r.body);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("id"), second);
  EXPECT_EQ(list[0].at("created_by_name"), "Anna Admin");
  EXPECT_EQ(list[1].at("id"), id);
  EXPECT_EQ(list[1].at("created_by_name"), "boek");
  EXPECT_EQ(list[1].at("note"), "");
  EXPECT_TRUE(list[0].at("note").is_null());
  // A company without scenarios answers with an empty array, not null or an error.
  r = server_->get("/api/v1/scenarios?company_id=B&parent_company_id=B", other_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "[]");
}

TEST_F(ScenarioRoutes, CompareBeforeAndAfterABookingInTheScenarioThenDelete) {
  const std::string id = create_ok("Omzet erbij", admin_);
  const std::string compare = "/api/v1/scenarios/" + id + "/compare?company_id=A";
  RawResponse r = server_->get(compare, boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  json c = json::parse(r.body);
  // Base amounts count: the costs are 250.00, not 999.00. The loss is carried on the balance
  // sheet's result line (an asset of 250.00 beside the bank's 4750.00), so both sides balance.
  const json parent = {{"company_id", "A"},        {"name", "A BV"},
                       {"net_result", "-250.00"},  {"total_assets", "5000.00"},
                       {"total_liabilities", "5000.00"}, {"transaction_count", 2}};
  EXPECT_EQ(c.at("parent"), parent);
  // Right after the copy the two sides differ only in id and name. Comparing whole objects also
  // catches a field that is added or missing.
  json same = parent;
  same["company_id"] = id;
  same["name"] = "A BV — Omzet erbij";
  EXPECT_EQ(c.at("scenario"), same);

  // A booking in the scenario continues the parent's numbering.
  json booking = {{"company_id", id},        {"id", 0},           {"journal_id", "MEMO"},
                  {"description", "Order"},  {"period_number", 3}, {"fiscal_year", 2026},
                  {"date", "2026-03-01"}};
  booking["lines"] = json::array(
      {{{"line_nr", 1}, {"account_id", "1100"}, {"effective_date", "2026-03-01"},
        {"description", "Bank"}, {"amount", "1000.00"}, {"debit_credit", "Debit"}},
       {{"line_nr", 2}, {"account_id", "8000"}, {"effective_date", "2026-03-01"},
        {"description", "Omzet"}, {"amount", "1000.00"}, {"debit_credit", "Credit"}}});
  // Rights follow the parent: A's bookkeeper books in the scenario, B's may not even look.
  const std::string book = "/api/v1/journals/book?force=true&company_id=" + id;
  // The refusals come before the successful booking, so the id of 3 expected below also shows that
  // the refused attempt used up no number.
  r = server_->request("POST", book, other_, booking.dump());
  EXPECT_EQ(r.status, 403) << r.body;
  r = server_->get("/api/v1/transactions?company_id=" + id, other_);
  EXPECT_EQ(r.status, 403) << r.body;
  r = server_->request("POST", book, boek_, booking.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  // The copied counter stood at 2, so the scenario's first own booking gets 3, whatever id the
  // request carried.
  EXPECT_EQ(json::parse(r.body).at("id"), 3);

  c = json::parse(server_->get(compare, boek_).body);
  EXPECT_EQ(c.at("parent"), parent);
  // Bank 5750.00 against capital 5000.00 and the profit of 750.00 on the result line.
  EXPECT_EQ(c.at("scenario").at("net_result"), "750.00");
  // Bank 4750.00 plus 1000.00 received. The net result is revenue of 1000.00 less costs of 250.00.
  EXPECT_EQ(c.at("scenario").at("total_assets"), "5750.00");
  EXPECT_EQ(c.at("scenario").at("total_liabilities"), "5750.00");
  EXPECT_EQ(c.at("scenario").at("transaction_count"), 3);

  // The result moved to equity through the result account, as the year-end close books it: the
  // result account's own balance and the result cancel on its line, and capital holds 5750.00.
  server_->exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                "(?1, '99998', 'Resultaat', 'Balance')",
                {id});
  booking["description"] = "Resultaat naar eigen vermogen";
  booking["lines"][0]["account_id"] = "99998";
  booking["lines"][0]["amount"] = "750.00";
  booking["lines"][1]["account_id"] = "0500";
  booking["lines"][1]["amount"] = "750.00";
  r = server_->request("POST", book, boek_, booking.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  c = json::parse(server_->get(compare, boek_).body);
  // The booking touches balance accounts only, so the net result stays 750.00 and the bank still
  // holds 5750.00.
  EXPECT_EQ(c.at("scenario").at("net_result"), "750.00");
  EXPECT_EQ(c.at("scenario").at("total_assets"), "5750.00");
  EXPECT_EQ(c.at("scenario").at("total_liabilities"), "5750.00");

  r = server_->request("DELETE", "/api/v1/scenarios/" + id + "?company_id=A", boek_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body), (json{{"status", "deleted"}, {"scenario_id", id}}));
  // The copied tables and the company row are checked separately, since rows_of does not look at
  // companies.
  EXPECT_EQ(rows_of(id), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = ?1", {id}), 0);
  EXPECT_GT(rows_of("A"), 0);
  // Filed under the parent, the audit entry outlives the removal of the scenario's own rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'scenario_delete' AND "
                  "company_id = 'A' AND entity_id = ?1 AND details LIKE 'user=Some(\"%\")'",
                  {id}),
            1);
}

// A closed year's balances stand in its own lines and again in the next year's opening booking:
// the comparison takes the balance sheet of the latest year, not the sum of every year.
TEST_F(ScenarioRoutes, CompareTotalsAreTheBalanceSheetsBeforeAndAfterAClose) {
  server_->exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('A', '99998', 'Resultaat', 'Balance'), ('A', '99997', 'Winstreserve', 'Balance')");
  // These two bookings give 2025 a bank balance of 1300.00, capital of 1000.00 and a profit of
  // 300.00. Their ids follow those of 2026 although their dates come earlier.
  testing::seed_booking(
      server_->pool(),
      {.company = "A", .id = 3, .date = "2025-02-01", .description = "Storting",
       .lines = {{.account = "1100", .amount = "1000.00"},
                 {.account = "0500", .amount = "1000.00", .side = "Credit"}}});
  testing::seed_booking(
      server_->pool(),
      {.company = "A", .id = 4, .date = "2025-05-01", .description = "Verkoop",
       .lines = {{.account = "1100", .amount = "300.00"},
                 {.account = "8000", .amount = "300.00", .side = "Credit"}}});
  // Ids 3 and 4 were again given by hand; without this step the next numbered booking would
  // collide with them.
  server_->exec(
      "UPDATE sequences SET value = 4 WHERE company_id = 'A' AND name = 'transaction_id'");

  const auto sheet_of = [&](const std::string& company) {
    RawResponse r =
        server_->get("/api/v1/reports/balance-sheet?company_id=" + company + "&fiscal_year=2026",
                     admin_);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  };
  // Holds both sides of the comparison against the balance sheet report of 2026 and against fixed
  // amounts, so an error shared by the two routes still shows. An ASSERT that fails in here leaves
  // only the lambda, not the test.
  const auto expect_sheet = [&](const std::string& scenario, const std::string& assets,
                                const std::string& net_result) {
    RawResponse r = server_->get("/api/v1/scenarios/" + scenario + "/compare?company_id=A", boek_);
    ASSERT_EQ(r.status, 200) << r.body;
    const json c = json::parse(r.body);
    for (const auto& [side, company] : {std::pair{"parent", std::string("A")},
                                        std::pair{"scenario", scenario}}) {
      SCOPED_TRACE(side);
      const json sheet = sheet_of(company);
      EXPECT_EQ(c.at(side).at("total_assets"), sheet.at("total_assets"));
      EXPECT_EQ(c.at(side).at("total_liabilities"), sheet.at("total_liabilities"));
      EXPECT_EQ(c.at(side).at("total_assets"), assets);
      EXPECT_EQ(c.at(side).at("total_liabilities"), assets);
      EXPECT_EQ(c.at(side).at("net_result"), net_result);
    }
  };

  // 2025 open: the balance sheet of 2026 holds 2026 alone (bank 4750.00 and the loss of 250.00
  // on the result line against capital 5000.00).
  const std::string before = create_ok("Voor de afsluiting", admin_);
  // The net result, unlike the balance totals, spans both years: a profit of 300.00 in 2025 less
  // the loss of 250.00 in 2026 gives 50.00. The close therefore leaves it unchanged below.
  expect_sheet(before, "5000.00", "50.00");

  RawResponse r = server_->request("POST", "/api/v1/yearend/2025/close?company_id=A", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(json::parse(r.body).at("opening_balance_generated"), true);
  // Without this second the next copy would get the id of the one made before the close and be
  // refused.
  advance(1);
  // 2026 opens with bank 1300.00, capital 1000.00 and the profit of 300.00 in 99997: bank
  // 6050.00 and the loss 250.00 against capital 6000.00 and 300.00.
  const std::string after = create_ok("Na de afsluiting", admin_);
  expect_sheet(after, "6300.00", "50.00");
}

TEST_F(ScenarioRoutes, RefusalsAndGuards) {
  const std::string id = create_ok("Plan", admin_);
  const std::string scn = "/api/v1/scenarios/" + id;
  const Caller none;
  struct Case {
    std::string what;
    Caller caller;
    std::string method, target;
    json body;
    int status;
    std::string key;  // empty: a bare status
  };
  // Missing access to a company gives 403, a missing right within an accessible company 400, an
  // unknown id 404 and no login 401. In several cases the query names a company the caller may use
  // while the body, the parent parameter or the path names another, so a check of the query alone
  // would let them through.
  const Case cases[] = {
      {"blank label", boek_, "POST", "/api/v1/scenarios?company_id=A",
       {{"company_id", "A"}, {"label", " \t "}}, 400, "error.scenario.empty_label"},
      {"scenario of a scenario", admin_, "POST", "/api/v1/scenarios?company_id=A",
       {{"company_id", id}, {"label", "x"}}, 400, "error.scenario.parent_is_scenario"},
      {"create without ledger.manage", klant_, "POST", "/api/v1/scenarios?company_id=A",
       {{"company_id", "A"}, {"label", "x"}}, 400, "error.permission_denied"},
      {"create in another's company", other_, "POST", "/api/v1/scenarios?company_id=B",
       {{"company_id", "A"}, {"label", "x"}}, 403, "error.access_denied"},
      {"list another's company", other_, "GET",
       "/api/v1/scenarios?company_id=B&parent_company_id=A", nullptr, 403, "error.access_denied"},
      {"compare without access", other_, "GET", scn + "/compare?company_id=B", nullptr, 403,
       "error.access_denied"},
      {"delete without access", other_, "DELETE", scn + "?company_id=B", nullptr, 403,
       "error.access_denied"},
      {"delete without ledger.manage", klant_, "DELETE", scn + "?company_id=A", nullptr, 400,
       "error.permission_denied"},
      {"delete of an ordinary company", admin_, "DELETE", "/api/v1/scenarios/B?company_id=A",
       nullptr, 400, "error.scenario.not_a_scenario"},
      {"compare of an unknown id", admin_, "GET", "/api/v1/scenarios/nope/compare", nullptr, 404,
       "error.not_found"},
      {"compare of an ordinary company", admin_, "GET", "/api/v1/scenarios/A/compare", nullptr,
       400, "error.scenario.not_a_scenario"},
      {"anonymous", none, "GET", scn + "/compare", nullptr, 401, ""},
  };
  // The counts are taken after the setup copy and compared after the loop, so no refused request
  // may have added or removed a row.
  const auto companies = count("SELECT COUNT(*) FROM companies");
  const auto rows = rows_of(id);
  const auto parent_rows = rows_of("A");
  for (const auto& c : cases) {
    // A null body is sent as an empty string; dumping it would send the text null instead.
    RawResponse r = server_->request(c.method, c.target, c.caller,
                                     c.body.is_null() ? std::string() : c.body.dump());
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.key.empty()) {
      EXPECT_EQ(error_key(r), c.key) << c.what;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), companies);
  EXPECT_EQ(rows_of(id), rows);
  EXPECT_EQ(rows_of("A"), parent_rows);
}

TEST_F(ScenarioRoutes, AFailedCopyRollsBackEverything) {
  // The trigger spares rows of A and aborts on the first line written for the copy, by which point
  // the company row has already been inserted, so there is work to undo.
  server_->exec(
      "CREATE TRIGGER break_copy BEFORE INSERT ON transaction_lines WHEN NEW.company_id <> 'A' "
      "BEGIN SELECT RAISE(ABORT, 'kapot | stuk & weg'); END");
  const auto companies = count("SELECT COUNT(*) FROM companies");
  RawResponse r = create({{"company_id", "A"}, {"label", "Mislukt"}}, boek_);
  ASSERT_EQ(r.status, 400) << r.body;
  const json b = json::parse(r.body);
  EXPECT_EQ(b.at("error_key"), "error.scenario.copy_failed");
  EXPECT_EQ(b.at("error_params").at("table"), "transaction_lines");
  // The database text is passed on with its separators replaced: the bar becomes a semicolon and
  // the ampersand a plus sign.
  EXPECT_NE(b.at("error_params").at("detail").get<std::string>().find("kapot ; stuk + weg"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), companies);
  // The refusal names no scenario id, but the fixed clock makes the id the copy would have had
  // predictable.
  EXPECT_EQ(rows_of("A__scn_20260302_100000"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'scenario_create'"), 0);
}

}  // namespace
}  // namespace korvanta
