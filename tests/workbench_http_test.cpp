// The accountant's workbench over real HTTP on a real database file: the dashboard's action
// items (the calendar under libfaketime, against the built server), the bulk workflow status
// (its guards and all-or-nothing write) and the global search.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "../bench/free_port.h"
#include "server_process.h"
#include "core/date.h"
#include "testing/bookings.h"
#include "testing/database.h"
#include "testing/http_client.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// The loader only warns about a preloaded library it cannot find and starts the program anyway, on
// the real clock. The calendar test therefore checks that this file exists before it starts a
// server.
constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The built server on the database in `dir`, its clock starting at `start`; requests come with
// the session kSession.
constexpr const char* kSession = "calendar-session";
// The library takes hold when a process starts, so each date needs a server process of its own.
// The destructor stops it, which lets the next one start on the same database file.
class FakedServer {
 public:
  FakedServer(const fs::path& dir, const std::string& start) : port_(bench::free_port()) {
    // The "@" lets the clock run on from the start time instead of standing still. The monotonic
    // clock stays real, so waits and timeouts keep their normal length, and TZ makes the start
    // time count as UTC.
    const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                                 {"PORT", std::to_string(port_)},
                                                 {"DATABASE_URL", "sqlite:" + (dir / "k.db").string()},
                                                 {"LD_PRELOAD", kFaketime},
                                                 {"FAKETIME", "@" + start},
                                                 {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                                 {"TZ", "UTC"}};
    pid_ = testing::spawn_server(dir, env);
    // Ready once it answers.
    for (int i = 0; i < 200; ++i) {
      // The client throws as long as the port does not accept a connection. With 200 tries 25 ms
      // apart the wait lasts about five seconds at most.
      try {
        testing::RawClient c(static_cast<std::uint16_t>(port_));
        return;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
  }
  ~FakedServer() { testing::stop_server(pid_); }
  // Opens a new connection for each request. The session header names the row that the test
  // inserts into sessions, so no login takes place.
  RawResponse get(const std::string& target) {
    testing::RawClient c(static_cast<std::uint16_t>(port_));
    return c.request("GET " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                     std::string(kSession) + "\r\n\r\n");
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

// An item appears for a quarter that has ended, has a booking and is not filed. In these cases it
// is "attention" in the first month after the quarter and "urgent" from the second. All dates lie
// mid-month, so the exact day of the change is not pinned down here.
TEST(ActionItemsCalendar, TheQuarterDueFollowsTheDate) {
  ASSERT_TRUE(fs::exists(kFaketime)) << "libfaketime is missing: run scripts/install-deps.sh";
  testing::TempDir dir;
  // The same file that FakedServer names in DATABASE_URL: the test writes through this pool and
  // the server process reads the rows.
  db::Pool pool = testing::schema_pool(dir.path() / "k.db");
  auto exec = [&](const std::string& sql) { ASSERT_TRUE(pool.execute(sql)) << sql; };
  exec("INSERT INTO companies (id, name) VALUES ('default', 'Standaard'), ('acme', 'Acme')");
  // An administrator of the installation with a session that outlives every date below.
  exec("INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-admin', 'default', "
       "'Admin', 1)");
  // The password hash is a dummy, as this user never logs in; the session row below stands in for
  // that.
  exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u1', "
       "'boss', 'x', 'boss', 'Admin')");
  // Ties the user to the Admin group of the default company. No membership of acme is inserted, so
  // the request for acme rests on being an administrator.
  exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('default', 'u1', "
       "'g-admin')");
  exec(std::string("INSERT INTO sessions (id, user_id, expires_at, verified) VALUES ('") +
       kSession + "', 'u1', '2099-01-01T00:00:00+00:00', 1)");
  exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
       "('acme', 'MEM', 'Memoriaal', 'Memorial')");
  // Bookings in Q4 2025, Q1 2026 and Q3 2026; Q2 2026 has none.
  for (auto [year, period] : {std::pair{2025, 11}, std::pair{2026, 2}, std::pair{2026, 8}})
    testing::seed_booking(pool, {.company = "acme", .journal = "MEM",
                                 .date = std::to_string(year) + "-" +
                                         (period < 10 ? "0" : "") + std::to_string(period) +
                                         "-01",
                                 .period = period});
  // The filed quarters are the only thing that differs in the database between cases; the bookings
  // stay the same.
  struct Case {
    std::string today;
    std::vector<std::pair<int, int>> filed;  // (year, quarter)
    std::string expected;                    // "year Qq severity", or "" for no item
  };
  // The oldest open quarter wins: on 15 April 2026 both Q4 2025 and Q1 2026 have ended with
  // bookings, and Q4 is reported until it is filed, after which Q1 takes its place.
  const Case cases[] = {
      {"2026-01-15 10:00:00", {}, "2025 Q4 attention"},
      {"2026-02-15 10:00:00", {}, "2025 Q4 urgent"},
      {"2026-04-15 10:00:00", {}, "2025 Q4 urgent"},
      {"2026-04-15 10:00:00", {{2025, 4}}, "2026 Q1 attention"},
      {"2026-05-15 10:00:00", {{2025, 4}}, "2026 Q1 urgent"},
      // From May the last quarter of the year before is no longer looked at.
      {"2026-05-15 10:00:00", {{2026, 1}}, ""},
      // Q2 has no booking; Q3 ended with September.
      {"2026-10-15 10:00:00", {{2026, 1}}, "2026 Q3 attention"},
      {"2026-09-15 10:00:00", {{2026, 1}}, ""},
  };
  // The month and year rows added in each round carry numbers that would mislead a check ignoring
  // period_type: month 4 of 2025 looks like Q4, and year 1 of 2026 like Q1.
  for (const auto& c : cases) {
    // The cases share one database, so the filings of the case before must go first.
    exec("DELETE FROM vat_return_status");
    for (auto [y, q] : c.filed)
      exec("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
           "VALUES ('acme', " + std::to_string(y) + ", 'quarter', " + std::to_string(q) + ")");
    // A filed month or year does not file a quarter.
    exec("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
         "VALUES ('acme', 2025, 'month', 4), ('acme', 2026, 'year', 1)");
    // Started after the rows are in place and stopped at the end of the round, before the next
    // case changes them.
    FakedServer server(dir.path(), c.today);
    RawResponse r = server.get("/api/v1/action-items?company_id=acme");
    ASSERT_EQ(r.status, 200) << c.today << " " << r.body;
    const json a = json::parse(r.body);
    // Stays "" when there is no VAT item, which matches the cases that expect none. Items of other
    // types may be in the answer and are passed over.
    std::string got;
    for (const auto& item : a["items"])
      if (item["type"] == "vat_not_filed")
        got = std::to_string(item["title_params"]["year"].get<int>()) + " Q" +
              std::to_string(item["title_params"]["quarter"].get<int>()) + " " +
              item["severity"].get<std::string>();
    EXPECT_EQ(got, c.expected) << c.today;
  }
}

// The keeper works in A and B but not in C, the client has the Klant role in A, and the
// administrator belongs to the default company. C thus serves as the company out of the keeper's
// reach.
class Workbench : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"A", "B", "C"}) server_.add_company(id, std::string("Klant ") + id);
    // The id is kept because the workflow tests compare it with workflow_status_by.
    keeper_id_ = server_.add_user("keeper", "A", "Boekhouder");
    // Work in a second company takes a membership row and a group row; the Boekhouder group is
    // that of B, found by name.
    exec("INSERT INTO user_companies (user_id, company_id) SELECT ?1, 'B'", {keeper_id_});
    exec("INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'B', ?1, id FROM groups "
         "WHERE company_id = 'B' AND name = 'Boekhouder'",
         {keeper_id_});
    keeper_ = server_.login(keeper_id_);
    client_ = server_.login(server_.add_user("client", "A", "Klant"));
    admin_ = server_.login(server_.add_user("boss", "default", "Admin"));
  }
  void exec(const std::string& sql, db::Params params = {}) { server_.exec(sql, params); }
  // Gives the first column as text whatever its type, so a COUNT(*) is compared with "0". A fetch
  // without a row and a NULL both come back as "null".
  std::string text(const std::string& sql) {
    auto row = server_.pool().fetch_one(sql);
    if (!row || row->is_null(0)) return "null";
    if (auto t = row->text(0)) return *t;
    if (auto n = row->i64(0)) return std::to_string(*n);
    return "?";
  }
  // The query names A for every caller; the companies to change are those in the body, and the
  // guards are tested through that list.
  RawResponse bulk(const json& body, const Caller& who) {
    return server_.request("POST", "/api/v1/workbench/bulk-workflow?company_id=A", who, body.dump());
  }

  TestServer server_;
  std::string keeper_id_;
  Caller keeper_, client_, admin_;
};

// Runs on the real date, so all that matters is set relative to today. Four kinds of item are
// produced at once and must come in a fixed order, with the urgent one first.
TEST_F(Workbench, ActionItemsOrder) {
  const core::Date today = core::today_local();
  const int last_year = today.year() - 1;
  exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
       "('A', 'BANK', 'Bank', 'Bank')");
  // The year before last is closed (its periods are), last year is open with a booking.
  exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
       "start_date, end_date, status) VALUES ('A', ?1, 12, 'December', 'x', 'x', 'Closed')",
       {last_year - 1});
  // A booking in the year whose period is closed; that year must not show up as an item.
  testing::seed_booking(server_.pool(), {.company = "A", .journal = "BANK",
                                         .date = std::to_string(last_year - 1) + "-12-01",
                                         .fiscal_year = last_year - 1});
  // Does two jobs. As the last booking in the bank journal, 60 days old, it yields the
  // dormant_bank item. Its fiscal year is set to last year by hand, so that year has a booking on
  // whatever day the test runs, even if the date itself falls in this year.
  testing::seed_booking(server_.pool(), {.company = "A", .journal = "BANK",
                                         .date = today.add_days(-60).to_string(),
                                         .fiscal_year = last_year});
  // Every line gets its own dedup_hash; the three together make one item.
  for (int i = 0; i < 3; ++i)
    exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
         "dedup_hash) VALUES ('A', '2020-01-01', '1', 'Debit', ?1)",
         {std::to_string(i)});
  // Five messages, each with its own imap_uid, likewise become one item, with 5 as its count.
  for (int i = 0; i < 5; ++i)
    exec("INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('A', ?1, 'x')",
         {i});
  RawResponse r = server_.get("/api/v1/action-items?company_id=A", keeper_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json a = json::parse(r.body);
  std::vector<std::string> order;
  for (const auto& item : a["items"]) order.push_back(item["type"]);
  EXPECT_EQ(order, (std::vector<std::string>{"year_not_closed", "mailbox", "bank_staging",
                                             "dormant_bank"}));
  // Counts the items, not the lines and messages behind them.
  EXPECT_EQ(a["total"], 4);
  // Compared as raw text because parsing into json sorts the keys and would hide a change in the
  // order of the members.
  EXPECT_NE(r.body.find(
                R"({"type":"year_not_closed","severity":"urgent","title_key":"action.year_not_closed.title","title_params":{"year":)" +
                std::to_string(last_year) +
                R"(},"action_url":"/jaarafsluiting.html","expandable":false})"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(a["items"][1]["count"], 5);
  // The age in days and the date both come from the booking made 60 days ago.
  EXPECT_EQ(a["items"][3]["title_params"],
            (json{{"days", 60}, {"date", today.add_days(-60).to_string()}}));
  // A company without data has nothing to do.
  EXPECT_EQ(server_.get("/api/v1/action-items?company_id=B", keeper_).body,
            R"({"items":[],"total":0})");
}

// First the refusals, which must write nothing, then a request that succeeds, then one with both
// good and bad companies. The order matters, as the last part relies on the note "Q4" left on A by
// the second.
TEST_F(Workbench, BulkWorkflowGuardsAndWrites) {
  // Refusals before anything is written.
  struct Case {
    json body;
    Caller who;
    int status;
    std::string key;
  };
  // The first case has two mistakes, an empty list and an unknown status, and the answer names the
  // empty list, so that is checked first. "Closed" is refused where "closed" is accepted: the
  // status is case-sensitive.
  const std::vector<Case> cases = {
      {{{"company_ids", json::array()}, {"status", "nope"}}, keeper_, 400,
       "error.workbench.no_clients_selected"},
      {{{"company_ids", {"A"}}, {"status", "Closed"}}, keeper_, 400, "error.workflow.invalid_status"},
      {{{"company_ids", {"A"}}, {"status", "closed"}}, client_, 400, "error.permission_denied"},
      // C is outside the caller's companies: refused although A and B come first.
      {{{"company_ids", {"A", "B", "C"}}, {"status", "closed"}}, keeper_, 403, "error.access_denied"},
  };
  for (const auto& c : cases) {
    RawResponse r = bulk(c.body, c.who);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    EXPECT_EQ(json::parse(r.body).value("error_key", ""), c.key) << r.body;
  }
  // A company starts out as 'active', so any other value would mean that a refused request had
  // written something.
  EXPECT_EQ(text("SELECT COUNT(*) FROM companies WHERE workflow_status != 'active'"), "0");
  // The refused status is handed back in the error parameters, unchanged, space included.
  EXPECT_EQ(json::parse(bulk({{"company_ids", {"A"}}, {"status", "x y"}}, keeper_).body)
                ["error_params"]["status"],
            "x y");

  // A is sent twice and counted twice: 3 updates for 2 companies, both in the answer and in the
  // audit entry below.
  RawResponse ok = bulk({{"company_ids", {"A", "B", "A"}}, {"status", "in_progress"}, {"note", "Q4"}},
                        keeper_);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, R"({"status":"applied","updated":3,"failed":[],"new_status":"in_progress"})");
  // In SQL, joining with a NULL gives NULL, so this one comparison also proves that status, note
  // and user are all set.
  EXPECT_EQ(text("SELECT workflow_status || '/' || workflow_note || '/' || workflow_status_by "
                 "FROM companies WHERE id = 'B'"),
            "in_progress/Q4/" + keeper_id_);
  // The time is stored with an explicit UTC offset.
  EXPECT_NE(text("SELECT workflow_status_at FROM companies WHERE id = 'A'").find("+00:00"),
            std::string::npos);
  EXPECT_EQ(text("SELECT details FROM audit_log WHERE action = 'bulk_workflow_status'"),
            "status=in_progress count=3 failed=0");

  // An administrator: unknown and scenario companies are failures, not refusals.
  exec("INSERT INTO companies (id, name, is_scenario) VALUES ('S', 'Scenario', 1)");
  // The two failures come back in the order of the request, and A is still updated: companies that
  // are reported as failed do not stop the others.
  RawResponse mixed = bulk({{"company_ids", {"nope", "S", "A"}}, {"status", "closed"}}, admin_);
  ASSERT_EQ(mixed.status, 200) << mixed.body;
  EXPECT_EQ(json::parse(mixed.body)["failed"],
            (json::array({{{"company_id", "nope"}, {"error_key", "error.company.not_found"}},
                          {{"company_id", "S"}, {"error_key", "error.workbench.scenario_excluded"}}})));
  // This request had no note, and that clears the "Q4" of the earlier one instead of keeping it.
  EXPECT_EQ(text("SELECT workflow_note FROM companies WHERE id = 'A'"), "null");
}

// Differs from the reported failures above: an error from the database itself undoes the whole
// request.
TEST_F(Workbench, BulkWorkflowIsAllOrNothing) {
  // A company whose update the database refuses: the companies before it stay as they were, and
  // no audit entry is written.
  exec("CREATE TRIGGER refuse_c BEFORE UPDATE OF workflow_status ON companies WHEN NEW.id = 'C' "
       "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");
  // C comes last, so A and B are updated before the trigger fires. RAISE(ABORT) undoes only the
  // statement that failed; the two earlier updates disappear only because the server rolls back
  // the transaction around them.
  RawResponse r = bulk({{"company_ids", {"A", "B", "C"}}, {"status", "approved"}}, admin_);
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(text("SELECT COUNT(*) FROM companies WHERE workflow_status = 'approved'"), "0");
  EXPECT_EQ(text("SELECT COUNT(*) FROM audit_log WHERE action = 'bulk_workflow_status'"), "0");
}

// With an API key there is no session, and the change is recorded under the user the key belongs
// to.
TEST_F(Workbench, BulkWorkflowByApiKey) {
  const std::string machine = server_.add_user("machine", "A", "Boekhouder");
  const Caller key = server_.api_key(machine, "A");
  RawResponse r = bulk({{"company_ids", {"A"}}, {"status", "submitted"}}, key);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text("SELECT workflow_status_by FROM companies WHERE id = 'A'"), machine);
}

// The relations come in pairs that tell literal text from a LIKE pattern: 'Korting 50% BV' against
// 'Jansen 500 BV', and 'a_b shop' against 'axb shop'. R7 in company B has the same name as R1 and
// must never be found from A.
TEST_F(Workbench, SearchEscapesAndStaysInTheCompany) {
  exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Korting 50% BV'), "
       "('A', 'R2', 'Jansen 500 BV'), ('A', 'R3', 'a_b shop'), ('A', 'R4', 'axb shop'), "
       "('A', 'R5', 'back\\slash'), ('A', 'R6', 'Bakker & Zn'), ('B', 'R7', 'Korting 50% BV')");
  exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
       "('A', 'MEM', 'Memoriaal', 'Memorial')");
  // The text "50%" occurs in the description of the booking and in the document reference of its
  // first line, so the booking can be hit in two ways.
  testing::seed_booking(
      server_.pool(),
      {.company = "A", .id = 7, .journal = "MEM", .date = "2025-01-02",
       .description = "Huur 50% korting",
       .lines = {{.account = "4000", .amount = "1", .doc_ref = "F-50%", .description = "Huur"},
                 {.account = "1000", .amount = "1", .side = "Credit", .description = "Huur"}}});
  // Shortens a hit to the first four letters of its type and its id, for instance "rela:R1". The
  // text goes into the URL as it is, so callers must percent-encode it themselves.
  auto ids = [&](const std::string& q) {
    RawResponse r = server_.get("/api/v1/search?company_id=A&q=" + q, keeper_);
    EXPECT_EQ(r.status, 200) << r.body;
    const json answer = json::parse(r.body);
    std::vector<std::string> out;
    for (const auto& hit : answer["results"])
      out.push_back(hit["type"].get<std::string>().substr(0, 4) + ":" + hit["id"].get<std::string>());
    // Sorted so that these checks do not depend on the order of the results.
    std::sort(out.begin(), out.end());
    return out;
  };
  // Decodes to "50%". Booking 7 appears twice, once for itself and once for its line, as both hits
  // carry the id of the booking. With % as a wildcard, R2 with its "500" would be found too.
  EXPECT_EQ(ids("50%25"), (std::vector<std::string>{"rela:R1", "tran:7", "tran:7"}));
  // An underscore in a LIKE pattern matches any one character, so R4 would turn up here if it were
  // not escaped.
  EXPECT_EQ(ids("a_b"), (std::vector<std::string>{"rela:R3"}));
  // Searches for k\s. The backslash must be taken as plain text too, not as the start of an
  // escape.
  EXPECT_EQ(ids("k%5Cs"), (std::vector<std::string>{"rela:R5"}));
  // The text is "r & Z", encoded because a bare & would end the parameter. The hit gives the label
  // as stored, while the link carries the text encoded again, so that it opens the same search.
  RawResponse amp = server_.get("/api/v1/search?company_id=A&q=r%20%26%20Z", keeper_);
  const json a = json::parse(amp.body);
  ASSERT_EQ(a["total"], 1) << amp.body;
  EXPECT_EQ(a["results"][0],
            (json{{"type", "relation"}, {"id", "R6"}, {"label", "Bakker & Zn"},
                  {"url", "/relaties.html?search=r%20%26%20Z"}}));
  // Lower case also finds 'Korting 50% BV', so letter case does not count. The relation comes
  // first and the booking second, with a label made of journal, description and date.
  RawResponse booking = server_.get("/api/v1/search?company_id=A&q=korting", keeper_);
  const json b = json::parse(booking.body);
  ASSERT_EQ(b["total"], 2) << booking.body;
  EXPECT_EQ(b["results"][1]["label"], "MEM - Huur 50% korting (2025-01-02)");
  // The line is found by its document reference "F-50%", but its label shows the description and
  // the date of the booking.
  EXPECT_EQ(server_.get("/api/v1/search?company_id=A&q=F-50", keeper_).body.find("Line: Huur (2025-01-02)") !=
                std::string::npos,
            true);
  // An empty text finds everything, ten of a kind at most.
  EXPECT_EQ(json::parse(server_.get("/api/v1/search?company_id=A&q=", keeper_).body)["total"], 8);
  // Leaving out q altogether is a bad request, unlike the empty q just above.
  EXPECT_EQ(server_.get("/api/v1/search?company_id=A", keeper_).status, 400);
  // C is not one of the keeper's companies, so the search is refused instead of coming back empty.
  EXPECT_EQ(server_.get("/api/v1/search?company_id=C&q=x", keeper_).status, 403);
}

}  // namespace
}  // namespace korvanta
