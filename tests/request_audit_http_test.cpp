// The request audit under concurrent writers: the rows of answered changes are written in groups
// after the answers, yet every answered change has its row, each writer's rows stand in the order
// of its requests, the hash chain links across the groups, and the orderly stop writes what was
// still queued, or keeps it for the next start when another process holds the lock through the
// stop; the rows of a company deleted right after its changes are written, and a row the database
// refuses (its company never existed) is left out alone and counted as given up.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../bench/free_port.h"
#include "app/termination.h"
#include "app/testing/server.h"
#include "approvals/gates.h"
#include "audit/audit_log.h"
#include "audit/chain.h"
#include "audit/given_up.h"
#include "audit/kept_file.h"
#include "audit/kept_rows.h"
#include "auth/request_audit.h"
#include "core/date.h"
#include "db/settings_store.h"
#include "http/router.h"
#include "http/server.h"
#include "testing/database.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "server_process.h"
#include "testing/log_capture.h"
#include "testing/write_lock.h"

namespace korvanta {
namespace {

TEST(RequestAudit, EveryAnsweredChangeOfEightWritersIsWrittenInOrderByTheOrderlyStop) {
  testing::TestServer base;
  const std::string user = base.add_user("writer", "default", "Admin");
  const testing::Caller caller = base.login(user);
  http::Router routes;
  routes.post("/api/v1/things/:id", [](http::Request&) { return http::Response(200); });
  auto server = testing::start_api_server(base.state(), std::move(routes));

  constexpr int kWriters = 8;
  constexpr int kMost = 400;
  std::atomic<int> answered[kWriters] = {};
  std::atomic<int> total{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      testing::RawClient conn(server->port());
      for (int k = 0; k < kMost; ++k) {
        char id[32];
        std::snprintf(id, sizeof id, "w%d-%04d", w, k);
        try {
          auto r = conn.request(std::string("POST /api/v1/things/") + id +
                                " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                                caller.session_id + "\r\ncontent-length: 0\r\n\r\n");
          if (r.status != 200) return;
        } catch (const std::exception&) {
          return;  // the stop closed the connection
        }
        ++answered[w];
        ++total;
      }
    });
  // Stop while all eight are still sending, once each has been answered: a writer whose thread
  // starts late would find the listener already closed.
  auto all_begun = [&] {
    for (const auto& a : answered)
      if (a.load() == 0) return false;
    return true;
  };
  while (total.load() < kWriters * 20 || !all_begun()) std::this_thread::yield();
  app::stop_server_on_stop(server.get());
  app::stop_in_order();
  app::stop_server_on_stop(nullptr);
  for (auto& t : writers) t.join();
  server->stop();

  int sum = 0;
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE(w);
    const int n = answered[w].load();
    EXPECT_GT(n, 0);
    EXPECT_LT(n, kMost) << "the stop came after this writer was done";
    sum += n;
    // The writer's rows in id order are its requests in the order it sent them.
    auto rows = base.pool().fetch_all(
        "SELECT entity_id, user_id, company_id, details FROM audit_log "
        "WHERE entity_type = 'things' AND entity_id LIKE ?1 ORDER BY id",
        {"w" + std::to_string(w) + "-%"});
    ASSERT_TRUE(rows);
    ASSERT_EQ(static_cast<int>(rows->size()), n);
    for (int k = 0; k < n; ++k) {
      char id[32];
      std::snprintf(id, sizeof id, "w%d-%04d", w, k);
      const auto& row = rows->rows[static_cast<std::size_t>(k)];
      ASSERT_EQ(*row.text(0), id);
      EXPECT_EQ(*row.text(1), user);
      EXPECT_EQ(*row.text(2), "default");
      EXPECT_EQ(*row.text(3), std::string("POST /api/v1/things/") + id + "?");
    }
  }
  auto all = base.pool().fetch_one("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'things'");
  ASSERT_TRUE(all);
  EXPECT_EQ(*all->i64(0), sum);
  auto chain = audit::verify_chain(base.pool());
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_GE(chain->chained_rows, sum);
}


// The API layers on the test server's database, with a route that changes nothing itself.
struct ThingsApi {
  testing::TestServer base;
  testing::Caller caller;
  std::unique_ptr<http::Server> server;
  ThingsApi() {
    caller = base.login(base.add_user("writer", "default", "Admin"));
    http::Router routes;
    routes.post("/api/v1/things/:id", [](http::Request&) { return http::Response(200); });
    server = testing::start_api_server(base.state(), std::move(routes));
  }
  ~ThingsApi() { testing::stop_api_server(*server); }
  void post(const std::string& id) {
    testing::RawClient conn(server->port());
    auto r = conn.request("POST /api/v1/things/" + id + " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                          caller.session_id + "\r\ncontent-length: 0\r\n\r\n");
    ASSERT_EQ(r.status, 200) << r.body;
  }
  std::vector<std::string> written() {
    std::vector<std::string> ids;
    auto rows = base.pool().fetch_all(
        "SELECT entity_id FROM audit_log WHERE entity_type = 'things' ORDER BY id");
    if (rows)
      for (const auto& row : rows->rows) ids.push_back(*row.text(0));
    return ids;
  }
};

// Changes answered while another connection holds the write lock longer than three of the
// audit writer's waits (10 s each) keep their rows: they wait in memory and are written, in the
// order answered, once the lock frees; nothing is given up.
TEST(RequestAudit, RowsWaitForALockHeldLongerThanThreeWritesAndAreWrittenInOrder) {
  ThingsApi api;
  testing::LogCapture log("korvanta::audit", spdlog::level::warn);
  std::vector<std::string> answered;
  {
    testing::WriteLockHolder lock(api.base.pool().path(), std::chrono::seconds(40));
    for (int i = 0; i < 12; ++i) {
      answered.push_back("held-" + std::to_string(i));
      api.post(answered.back());
      std::this_thread::sleep_for(std::chrono::milliseconds(2700));  // 32.4 s in all
    }
    EXPECT_TRUE(api.written().empty());
  }
  audit::flush_deferred();
  EXPECT_EQ(api.written(), answered);
  auto chain = audit::verify_chain(api.base.pool());
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_EQ(chain->rows_given_up, 0);
  for (const auto& e : log.events())
    EXPECT_EQ(e.text.find("given up"), std::string::npos) << e.text;
}

// The rows that events of the form "{n} request audit rows {what}" name, summed: the worker may
// have taken the first row alone before the others came.
std::size_t rows_named(const std::vector<testing::Event>& events, std::string_view what) {
  std::size_t sum = 0;
  for (const auto& e : events) {
    const std::size_t at = e.text.find(" request audit rows ");
    if (at == std::string::npos || e.text.compare(at + 20, what.size(), what) != 0) continue;
    sum += std::stoul(e.text.substr(0, at));
  }
  return sum;
}

// The rows in the audit log's own order, each as its entity id and its time.
std::vector<std::pair<std::string, std::string>> rows_with_times(const db::Pool& pool,
                                                                 const std::string& types) {
  std::vector<std::pair<std::string, std::string>> out;
  auto rows = pool.fetch_all("SELECT entity_id, timestamp FROM audit_log WHERE entity_type IN (" +
                             types + ") ORDER BY id");
  if (rows)
    for (const auto& row : rows->rows) out.emplace_back(*row.text(0), *row.text(1));
  return out;
}

// An orderly stop whose wait ends with the lock still held keeps the rows it holds, an area's own
// row and the request rows alike, in a file beside the database, in the order answered; the next
// start writes them into the log with the times they were answered, chained, and removes the file.
TEST(RequestAudit, AStopThroughAHeldLockKeepsItsRowsForTheNextStart) {
  ThingsApi api;
  const db::Pool& pool = api.base.pool();
  const std::string kept = audit::kept_rows_path(pool);
  testing::LogCapture log("korvanta::audit", spdlog::level::warn);
  struct Answered {
    std::string id, not_before, not_after;
  };
  std::vector<Answered> answered;
  const auto now = [] { return core::sql_datetime_utc(core::now()); };
  {
    testing::WriteLockHolder lock(pool.path(), std::chrono::seconds(60));
    answered.push_back({"7", now(), ""});
    audit::write_entry(pool, "default", "reverse", "transaction", "7", std::nullopt);
    answered.back().not_after = now();
    for (const char* id : {"a", "b", "c"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a second of its own
      answered.push_back({id, now(), ""});
      api.post(id);
      answered.back().not_after = now();
    }
    audit::stop_deferred();
    EXPECT_TRUE(api.written().empty());
    auto chain = audit::verify_chain(pool);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->rows_given_up, 0);
    // One row a line, in the order answered.
    const std::string lines = testing::read_file(kept);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
    EXPECT_LT(lines.find("\"entity_id\":\"7\""), lines.find("\"entity_id\":\"a\"")) << lines;
  }
  for (const auto& e : log.events()) EXPECT_EQ(e.text.find("given up"), std::string::npos) << e.text;
  EXPECT_EQ(rows_named(log.events(), "kept for the next start: the database stayed busy"), 3u);

  // The next start writes them before it serves.
  auto written = audit::write_kept_rows(pool);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->written, 4u);
  EXPECT_FALSE(std::filesystem::exists(kept));
  // Each row carries the time it was answered, long before it was written.
  const auto rows = rows_with_times(pool, "'transaction', 'things'");
  ASSERT_EQ(rows.size(), answered.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].first, answered[i].id);
    EXPECT_GE(rows[i].second, answered[i].not_before) << answered[i].id;
    EXPECT_LE(rows[i].second, answered[i].not_after) << answered[i].id;
  }
  api.post("d");
  audit::flush_deferred();
  EXPECT_EQ(api.written(), (std::vector<std::string>{"a", "b", "c", "d"}));
  auto chain = audit::verify_chain(pool);
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_EQ(chain->rows_given_up, 0);
  // A start with no file beside the database writes nothing.
  written = audit::write_kept_rows(pool);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->written, 0u);
}

// Only rows that cannot even go to the file beside the database are given up: logged with their
// count, counted in memory while the settings cannot be written, and stored once they can.
TEST(RequestAudit, RowsAStopCannotKeepAreGivenUpAndTheirCountKept) {
  ThingsApi api;
  const db::Pool& pool = api.base.pool();
  std::filesystem::create_directory(audit::kept_rows_path(pool));  // no file can be made there
  testing::LogCapture log("korvanta::audit", spdlog::level::warn);
  {
    testing::WriteLockHolder lock(pool.path(), std::chrono::seconds(30));
    for (const char* id : {"a", "b", "c"}) api.post(id);
    audit::stop_deferred();
    auto chain = audit::verify_chain(pool);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->rows_given_up, 3);
  }
  EXPECT_EQ(rows_named(log.events(),
                       "given up: the database stayed busy through the stop and they could not be "
                       "kept"),
            3u);
  EXPECT_TRUE(api.written().empty());
  // The next row written stores the count.
  api.post("d");
  audit::flush_deferred();
  EXPECT_EQ(api.written(), std::vector<std::string>{"d"});
  EXPECT_EQ(db::get_setting(pool, "default", audit::kRowsGivenUpKey, "-"), "3");
  auto chain = audit::verify_chain(pool);
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_EQ(chain->rows_given_up, 3);
}

// A stop that finds the kept file a few bytes under its bound keeps none of its rows there but
// their number: the file stays within the bound, and the next start counts them as given up,
// once, beside the line that did not read.
TEST(RequestAudit, AStopAtTheKeptFilesBoundCountsItsRowsInTheFile) {
  ThingsApi api;
  const db::Pool& pool = api.base.pool();
  const std::string kept = audit::kept_rows_path(pool);
  { std::ofstream touch(kept); }
  std::filesystem::resize_file(kept, audit::kKeptFileBound - 8);  // a sparse line cut short
  testing::LogCapture log("korvanta::audit", spdlog::level::warn);
  {
    testing::WriteLockHolder lock(pool.path(), std::chrono::seconds(30));
    for (const char* id : {"a", "b", "c"}) api.post(id);
    audit::stop_deferred();
    EXPECT_LE(std::filesystem::file_size(kept), audit::kKeptFileBound);
    EXPECT_EQ(audit::rows_given_up(pool), 0);  // counted in the file, not here
  }
  EXPECT_EQ(rows_named(log.events(), "kept for the next start"), 0u);
  std::size_t given_up = 0;
  for (const auto& e : log.events())
    if (e.text.find(" audit rows given up: " + kept + " would grow past its bound") !=
        std::string::npos)
      given_up += std::stoul(e.text);
  EXPECT_EQ(given_up, 3u);

  auto written = audit::write_kept_rows(pool);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->given_up_at_stop, 3u);
  EXPECT_EQ(written->unreadable, 1u);
  EXPECT_TRUE(api.written().empty());
  auto chain = audit::verify_chain(pool);
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_EQ(chain->rows_given_up, 4);
}

// A balanced booking in the company's MEMO journal on accounts 1100 and 8000.
std::string booking_body(const std::string& company) {
  using nlohmann::json;
  json b = {{"company_id", company}, {"id", 0},           {"journal_id", "MEMO"},
            {"description", "Order"}, {"period_number", 3}, {"fiscal_year", 2026},
            {"date", "2026-03-01"}};
  b["lines"] = json::array(
      {{{"line_nr", 1}, {"account_id", "1100"}, {"effective_date", "2026-03-01"},
        {"description", "Bank"}, {"amount", "10.00"}, {"debit_credit", "Debit"}},
       {{"line_nr", 2}, {"account_id", "8000"}, {"effective_date", "2026-03-01"},
        {"description", "Omzet"}, {"amount", "10.00"}, {"debit_credit", "Credit"}}});
  return b.dump();
}

// A server with company A on a fixed clock the test moves on (a scenario's id is the second it
// was made in); the system clock is back once the server is gone.
struct ServerOnAFixedClock {
  struct Installed {
    core::FixedClock clock{*core::parse_rfc3339("2026-03-02T10:00:00Z")};
    Installed() { core::set_clock(&clock); }
    ~Installed() { core::set_clock(nullptr); }
  } at;
  testing::TestServer server;
  ServerOnAFixedClock() { server.add_company("A", "A BV"); }
};

// Bookings in a scenario that is deleted at once, while two other clients book in the parent
// company, and each round a row of a company that never existed. The audit worker is held until
// every request is answered, so each scenario booking's row meets its company already gone, in
// the same group as the parent's rows: it is written all the same, and only the unknown company's
// row is refused, alone, logged and counted as given up.
TEST(RequestAudit, ARowRefusedForAnUnknownCompanyTakesNoOtherRowWithIt) {
  using nlohmann::json;
  ServerOnAFixedClock fixed;
  testing::TestServer& server = fixed.server;
  core::FixedClock& clock = fixed.at.clock;
  server.exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('A', '8000', 'Omzet', 'ProfitLoss'), ('A', '1100', 'Bank', 'Balance')");
  server.exec(
      "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
      "('A', 'MEMO', 'Memoriaal', 'Memorial')");
  const testing::Caller keeper = server.login(server.add_user("keeper", "A", "Boekhouder"));
  testing::LogCapture log("korvanta::audit", spdlog::level::warn);

  // The audit worker waits here until every request below is answered.
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  audit::defer([opened] { opened.wait(); });

  constexpr int kParentBookings = 40, kRounds = 4, kScenarioBookings = 3;
  std::atomic<int> parent_answered{0}, scenario_answered{0}, scenario_changes{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 2; ++c)
    clients.emplace_back([&] {
      for (int i = 0; i < kParentBookings; ++i) {
        auto r = server.request("POST", "/api/v1/journals/book?force=true&company_id=A",
                                keeper, booking_body("A"));
        if (r.status == 200) ++parent_answered;
        else ADD_FAILURE() << r.status << " " << r.body;
      }
    });
  clients.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      clock.advance(std::chrono::seconds(1));  // a new scenario id each round
      auto made = server.post("/api/v1/scenarios?company_id=A",
                              json{{"company_id", "A"}, {"label", "Plan"}}.dump(), keeper);
      ASSERT_EQ(made.status, 200) << made.body;
      ++scenario_changes;
      const std::string id = json::parse(made.body).at("scenario_id");
      for (int i = 0; i < kScenarioBookings; ++i) {
        auto r = server.request("POST", "/api/v1/journals/book?force=true&company_id=" + id,
                                keeper, booking_body(id));
        ASSERT_EQ(r.status, 200) << r.body;
        ++scenario_answered;
      }
      auth::queue_audit_row(server.pool(), {"never-" + std::to_string(round), std::nullopt,
                                            "POST", "journals", "book", std::nullopt});
      auto gone =
          server.request("DELETE", "/api/v1/scenarios/" + id + "?company_id=A", keeper);
      ASSERT_EQ(gone.status, 200) << gone.body;
      ++scenario_changes;
    }
  });
  for (auto& t : clients) t.join();
  open.set_value();
  audit::flush_deferred();
  ASSERT_EQ(parent_answered.load(), 2 * kParentBookings);
  ASSERT_EQ(scenario_answered.load(), kRounds * kScenarioBookings);

  EXPECT_EQ(testing::count(server.pool(),
                           "SELECT COUNT(*) FROM audit_log WHERE company_id = 'A' AND action = "
                           "'POST' AND entity_type = 'journals' AND entity_id = 'book'"),
            parent_answered.load());
  EXPECT_EQ(testing::count(server.pool(),
                           "SELECT COUNT(*) FROM audit_log WHERE company_id = 'A' AND "
                           "entity_type = 'scenarios' AND action IN ('POST', 'DELETE')"),
            scenario_changes.load());
  EXPECT_EQ(testing::count(server.pool(),
                           "SELECT COUNT(*) FROM audit_log WHERE company_id LIKE 'A\\_\\_scn%' "
                           "ESCAPE '\\' AND action = 'POST' AND entity_id = 'book'"),
            scenario_answered.load());
  EXPECT_EQ(testing::count(server.pool(),
                           "SELECT COUNT(*) FROM audit_log WHERE company_id LIKE 'never-%'"),
            0);
  // Each refused row is logged alone, naming its company, action and entity.
  int refused = 0;
  for (const auto& e : log.events()) {
    EXPECT_EQ(e.text.find("request audit rows not written"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("Request audit row of company A"), std::string::npos) << e.text;
    if (e.text.starts_with("Request audit row of company never-") &&
        e.text.find("refused and given up: POST journals book: ") != std::string::npos &&
        e.text.find("does not reference an existing company") != std::string::npos)
      ++refused;
  }
  EXPECT_EQ(refused, kRounds);
  auto chain = audit::verify_chain(server.pool());
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_EQ(chain->rows_given_up, kRounds);
}

// A change answered just before its company is deleted keeps its row, and so does the deletion
// itself, whichever way the company goes. The audit worker is held through every round, so each
// change's row meets its company already gone.
TEST(RequestAudit, EveryChangeOfACompanyDeletedRightAfterAndTheDeletionKeepTheirRows) {
  using nlohmann::json;
  ServerOnAFixedClock fixed;
  testing::TestServer& server = fixed.server;
  core::FixedClock& clock = fixed.at.clock;
  const std::string root_id = server.add_user("root", "default", "Admin");
  const testing::Caller root = server.login(root_id);
  const testing::Caller approver = server.login(server.add_user("second", "default", "Admin"));
  server.exec(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id, mode) "
      "VALUES ('r-del', 'default', 'Opheffen', "
      "'{\"type\":\"entity_change\",\"entity_type\":\"company\",\"operation\":\"delete\"}', "
      "(SELECT id FROM groups WHERE company_id = 'default' AND name = 'Admin'), 'hard')");
  const auto ok = [](const testing::RawResponse& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json::parse(r.body) : json::object();
  };
  const auto make_company = [&](const std::string& id) {
    ok(server.post("/api/v1/companies", json{{"id", id}, {"name", id}}.dump(), root));
    return id;
  };

  struct Way {
    const char* name;
    std::function<std::string(int)> make;
    std::function<void(const std::string&)> remove;
    // The deletions' own rows, and how many each deletion writes.
    std::string own_rows;
    std::int64_t own_count;
  };
  const std::vector<Way> ways = {
      {"the purge route", [&](int n) { return make_company("P" + std::to_string(n)); },
       [&](const std::string& id) {
         ok(server.post("/api/v1/companies/purge?confirm=YES&company_id=" + id, "", root));
       },
       // The route's row names the company it purged.
       "(company_id GLOB 'P[0-9]*' AND action = 'POST' AND entity_type = 'companies' AND "
       "entity_id = 'purge') OR (company_id = 'system' AND action = 'purge')",
       2},
      {"a scenario's deletion",
       [&](int) {
         clock.advance(std::chrono::seconds(1));  // a new scenario id each round
         return ok(server.post("/api/v1/scenarios?company_id=A",
                               json{{"company_id", "A"}, {"label", "Plan"}}.dump(), root))
             .value("scenario_id", "");
       },
       [&](const std::string& id) {
         ok(server.request("DELETE", "/api/v1/scenarios/" + id + "?company_id=A", root));
       },
       "(action = 'DELETE' AND entity_type = 'scenarios') OR (company_id = 'A' AND action = "
       "'scenario_delete')",
       2},
      {"a deletion approved through the approvals",
       [&](int n) { return make_company("Q" + std::to_string(n)); },
       [&](const std::string& id) {
         std::string request;
         {
           auto tx = server.pool().begin_immediate();
           ASSERT_TRUE(tx);
           auto held = approvals::gate_entity_change(*tx, "default", "company", "delete", id,
                                                     json{{"id", id}, {"name", id}}.dump(),
                                                     root_id);
           ASSERT_TRUE(held && held->pending && held->request_ids.size() == 1u);
           request = held->request_ids.front();
           ASSERT_TRUE(tx->commit());
         }
         EXPECT_EQ(ok(server.post("/api/v1/approvals/decide?company_id=default",
                                  json{{"id", request}, {"decision", "approve"}}.dump(),
                                  approver))
                       .value("status", ""),
                   "approved");
       },
       "action = 'POST' AND entity_type = 'approvals' AND entity_id = 'decide'", 1},
  };
  constexpr int kRounds = 40;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    audit::defer([opened] { opened.wait(); });
    std::vector<std::string> removed;
    for (int n = 0; n < kRounds; ++n) {
      const std::string id = way.make(n);
      ASSERT_FALSE(id.empty());
      ok(server.post("/api/v1/settings?company_id=" + id,
                     json{{"company_id", id}, {"key", "ui_density"}, {"value", "compact"}}.dump(),
                     root));
      way.remove(id);
      EXPECT_EQ(testing::count(server.pool(), "SELECT COUNT(*) FROM companies WHERE id = ?1", {id}),
                0);
      removed.push_back(id);
    }
    open.set_value();
    audit::flush_deferred();
    for (const auto& id : removed) {
      EXPECT_EQ(testing::count(server.pool(),
                               "SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND action = "
                               "'POST' AND entity_type = 'settings'",
                               {id}),
                1)
          << id;
    }
    EXPECT_EQ(testing::count(server.pool(), "SELECT COUNT(*) FROM audit_log WHERE " + way.own_rows),
              kRounds * way.own_count);
  }
  const json verify = ok(server.get("/api/v1/audit/verify", root));
  EXPECT_EQ(verify.value("ok", false), true) << verify.dump();
  EXPECT_EQ(verify.value("rows_given_up", -1), 0) << verify.dump();
}

// A failure of the database itself (here a statement error inside a trigger; a busy or failing
// disk alike) is no refusal of one row: the group is written again whole, and only when every
// attempt fails is it given up, logged once with its size.
TEST(RequestAudit, AGroupTheDatabaseFailsIsWrittenAgainWholeBeforeItIsGivenUp) {
  testing::TestServer base;
  const testing::Caller caller = base.login(base.add_user("writer", "default", "Admin"));
  http::Router routes;
  routes.post("/api/v1/things/:id", [](http::Request&) { return http::Response(200); });
  auto server = testing::start_api_server(base.state(), std::move(routes));
  base.exec("CREATE TRIGGER break_group BEFORE INSERT ON audit_log WHEN NEW.entity_id = "
            "'broken' BEGIN SELECT abs(-9223372036854775808); END");
  testing::LogCapture log("korvanta::audit", spdlog::level::warn);
  const auto post = [&](const std::string& id) {
    testing::RawClient conn(server->port());
    auto r = conn.request("POST /api/v1/things/" + id + " HTTP/1.1\r\nhost: 127.0.0.1\r\n"
                          "x-session-id: " + caller.session_id + "\r\ncontent-length: 0\r\n\r\n");
    EXPECT_EQ(r.status, 200);
  };
  // The worker is held so that both rows are one group.
  std::promise<void> open;
  audit::defer([opened = open.get_future().share()] { opened.wait(); });
  post("broken");
  post("beside");
  open.set_value();
  audit::flush_deferred();
  int again = 0, lost = 0;
  for (const auto& e : log.events()) {
    if (e.text.starts_with("2 request audit rows not written, writing them again: ")) ++again;
    if (e.text.starts_with("2 request audit rows not written: ") &&
        e.text.find("integer overflow") != std::string::npos)
      ++lost;
  }
  EXPECT_EQ(again, 2);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(testing::count(base.pool(), "SELECT COUNT(*) FROM audit_log WHERE entity_type = "
                                        "'things'"),
            0);
  // The next group is written as usual.
  base.exec("DROP TRIGGER break_group");
  post("after");
  testing::stop_api_server(*server);
  EXPECT_EQ(testing::count(base.pool(), "SELECT COUNT(*) FROM audit_log WHERE entity_type = "
                                        "'things' AND entity_id = 'after'"),
            1);
  auto chain = audit::verify_chain(base.pool());
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
}

// The built server stopped with SIGTERM while another process holds the database's write lock,
// and started again: the audit rows of the bookings it answered, which the stop could not write,
// are in the log after the start, each with the time its booking was answered.
testing::RawResponse send(int port, const std::string& method, const std::string& target,
                          const std::string& body = "") {
  testing::RawClient c(static_cast<std::uint16_t>(port));
  return c.request(method + " " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: s1\r\ncontent-type: "
                   "application/json\r\ncontent-length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
}

bool answers(int port) {
  for (int i = 0; i < 400; ++i) {
    try {
      testing::RawClient c(static_cast<std::uint16_t>(port));
      return true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  return false;
}

// One number from a statement on a connection of the test's own.
std::int64_t number(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

// Ends a server the test started and did not stop itself (a failed assertion returns early).
// The built server's environment on its own books at `db`.
std::map<std::string, std::string> server_env(int port, const std::filesystem::path& db) {
  return {{"PATH", "/usr/bin:/bin"},
          {"PORT", std::to_string(port)},
          {"DATABASE_URL", "sqlite:" + db.string()}};
}

struct Started {
  pid_t pid = -1;
  ~Started() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// The books of the built server's tests: companies default and acme, acme's accounts and
// memorial journal, and the administrator's session s1.
void make_books(const std::filesystem::path& db) {
  {
    db::Pool pool = testing::schema_pool(db);
    for (const char* sql :
         {"INSERT INTO companies (id, name) VALUES ('default', 'Standaard'), ('acme', 'Acme')",
          // An administrator of the installation with a session.
          "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-admin', 'default', "
          "'Admin', 1)",
          "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u1', "
          "'boss', 'x', 'boss', 'Admin')",
          "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('default', 'u1', "
          "'g-admin')",
          "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES ('s1', 'u1', "
          "'2099-01-01T00:00:00+00:00', 1)",
          "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
          "('acme', '8000', 'Omzet', 'ProfitLoss'), ('acme', '1100', 'Bank', 'Balance')",
          "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
          "'MEMO', 'Memoriaal', 'Memorial')"})
      ASSERT_TRUE(pool.execute(sql)) << sql;
  }
}

TEST(AuditRowsAtStop, AStopThroughAHeldLockThenAStartLosesNoAnsweredBookingsRow) {
  testing::TempDir dir;
  const std::filesystem::path db = dir / "k.db";
  ASSERT_NO_FATAL_FAILURE(make_books(db));
  const int port = bench::free_port();
  const auto env = server_env(port, db);
  Started server{testing::spawn_server(dir.path(), env)};
  ASSERT_TRUE(answers(port));

  // Four clients book until the stop; only bookings answered 200 count.
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> booked{0};
  std::vector<std::thread> clients;
  struct Joined {
    std::atomic<bool>& done;
    std::vector<std::thread>& clients;
    ~Joined() {
      done = true;
      for (auto& t : clients)
        if (t.joinable()) t.join();
    }
  } joined{done, clients};
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&] {
      while (!done) {
        try {
          auto r = send(port, "POST", "/api/v1/journals/book?force=true&company_id=acme",
                        booking_body("acme"));
          if (r.status == 200) ++booked;
        } catch (const std::exception&) {
          return;  // the stop closed the connection
        }
      }
    });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (booked < 40 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(booked.load(), 40);

  // Another process takes the write lock while bookings are under way, until rows of answered
  // bookings are waiting behind it (the audit rows follow their answers by a few milliseconds).
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  // The lock is asked for again every fraction of a millisecond, so that it is taken in the first
  // pause between the server's writes, not after one of the growing sleeps of a busy time-out.
  sqlite3_busy_handler(
      other,
      [](void*, int tries) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return tries < 25'000 ? 1 : 0;
      },
      nullptr);
  std::string locked_at;
  bool waiting = false;
  for (int attempt = 0; attempt < 50 && !waiting; ++attempt) {
    // Each attempt follows a booking just answered, whose row is still on its way: between two
    // attempts the server books again, or the lock taken at once again would leave it none.
    const std::int64_t before = booked.load();
    const auto answer_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (booked.load() == before && std::chrono::steady_clock::now() < answer_by)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) continue;
    locked_at = core::sql_datetime_utc(core::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // answers under way arrive
    waiting = booked.load() > number(other, "SELECT COUNT(*) FROM audit_log WHERE company_id = "
                                            "'acme' AND entity_id = 'book'");
    if (!waiting) sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  ASSERT_TRUE(waiting);
  done = true;
  ::kill(server.pid, SIGTERM);
  int status = 0;
  ::waitpid(server.pid, &status, 0);
  server.pid = -1;
  for (auto& t : clients) t.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  const std::string kept = db.string() + std::string(audit::kKeptRowsSuffix);
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_NE(testing::read_file(dir / "korvanta.log").find("request audit rows kept for the next start"),
            std::string::npos);

  // A byte-for-byte copy of the file, put back after the start that wrote it (as a kill between
  // that start's commit and the file's removal leaves it), writes no row a second time.
  const std::string copy = testing::read_file(kept);
  server.pid = testing::spawn_server(dir.path(), env);
  ASSERT_TRUE(answers(port));
  auto verify = send(port, "GET", "/api/v1/audit/verify");
  testing::stop_server(server.pid);
  server.pid = -1;
  EXPECT_FALSE(std::filesystem::exists(kept));
  testing::write_file(kept, copy);
  server.pid = testing::spawn_server(dir.path(), env);
  ASSERT_TRUE(answers(port));
  verify = send(port, "GET", "/api/v1/audit/verify");
  testing::stop_server(server.pid);
  server.pid = -1;
  EXPECT_NE(testing::read_file(dir / "korvanta.log").find("written into the audit log at an earlier start"),
            std::string::npos);
  ASSERT_EQ(verify.status, 200) << verify.body;
  const nlohmann::json report = nlohmann::json::parse(verify.body);
  EXPECT_TRUE(report.at("ok").get<bool>()) << verify.body;
  EXPECT_EQ(report.at("rows_given_up"), 0) << verify.body;
  EXPECT_FALSE(std::filesystem::exists(kept));

  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(number(h, "SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme' AND action = "
                      "'POST' AND entity_type = 'journals' AND entity_id = 'book'"),
            booked.load());
  EXPECT_EQ(number(h, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"),
            booked.load());
  // Each row has the time its booking was answered, before the lock, not the time of the start
  // that wrote it.
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT MAX(timestamp) FROM audit_log WHERE entity_id = 'book'",
                               -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const std::string latest = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(h);
  EXPECT_LE(latest, locked_at);
}

// One request on a connection of its own that waits as long as the server takes: 0 when the stop
// closed the connection before an answer came.
int book_waiting(int port) {
  try {
    testing::RawClient c(static_cast<std::uint16_t>(port));
    c.set_receive_timeout(std::chrono::seconds(60));
    const std::string body = booking_body("acme");
    return c.request("POST /api/v1/journals/book?force=true&company_id=acme HTTP/1.1\r\nhost: "
                     "127.0.0.1\r\nx-session-id: s1\r\ncontent-type: application/json\r\n"
                     "content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        .status;
  } catch (const std::exception&) {
    return 0;
  }
}

// SIGTERM while another process holds the write lock and twelve bookings are under way: five hold
// the pool's connections waiting for the lock, the others wait for a connection. The grace ends
// with the lock still held, and the lock frees a second later: the bookings still waiting for a
// connection answer 503 and change nothing, those that held one commit once the lock frees, and
// after the next start every booking that stands has its audit row.
TEST(AuditRowsAtStop, BookingsWaitingForAConnectionWhenTheGraceEndsAreAbsentOrHaveTheirRows) {
  testing::TempDir dir;
  const std::filesystem::path db = dir / "k.db";
  ASSERT_NO_FATAL_FAILURE(make_books(db));
  const int port = bench::free_port();
  const auto env = server_env(port, db);
  Started server{testing::spawn_server(dir.path(), env)};
  ASSERT_TRUE(answers(port));
  ASSERT_EQ(send(port, "GET", "/api/v1/audit/verify").status, 200);  // the start is done

  auto lock = std::make_unique<testing::WriteLockHolder>(db, std::chrono::seconds(60));
  constexpr int kBookings = 12;
  std::vector<std::future<int>> answered;
  for (int i = 0; i < kBookings; ++i)
    answered.push_back(std::async(std::launch::async, [port] { return book_waiting(port); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // every booking has its wait
  ::kill(server.pid, SIGTERM);
  std::this_thread::sleep_for(app::kRequestGrace + std::chrono::seconds(1));
  lock.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(server.pid, &status, 0), server.pid);
  server.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  int ok = 0, refused = 0;
  for (auto& a : answered) {
    const int s = a.get();
    if (s == 200) ++ok;
    if (s == 503) ++refused;
  }
  EXPECT_GT(refused, 0) << "no booking was still waiting for a connection when the grace ended";

  server.pid = testing::spawn_server(dir.path(), env);
  ASSERT_TRUE(answers(port));
  auto verify = send(port, "GET", "/api/v1/audit/verify");
  testing::stop_server(server.pid);
  server.pid = -1;
  ASSERT_EQ(verify.status, 200) << verify.body;
  const nlohmann::json report = nlohmann::json::parse(verify.body);
  EXPECT_TRUE(report.at("ok").get<bool>()) << verify.body;
  EXPECT_EQ(report.at("rows_given_up"), 0) << verify.body;

  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const std::int64_t stored =
      number(h, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'");
  const std::int64_t rows = number(h, "SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme' "
                                      "AND action = 'POST' AND entity_id = 'book'");
  sqlite3_close(h);
  EXPECT_EQ(rows, stored);
  EXPECT_GE(stored, ok);                       // an answer may not have gone out
  EXPECT_LE(stored, kBookings - refused);      // a 503 changed nothing
}

// The built server started once on the books at `dir`/k.db and stopped: what it answered on
// /audit/verify, and the names of the files set aside beside the database.
struct StartedOnce {
  testing::RawResponse verify;
  std::vector<std::string> aside;
};
void start_once(const testing::TempDir& dir, StartedOnce& out) {
  const int port = bench::free_port();
  Started server{testing::spawn_server(dir.path(), server_env(port, dir / "k.db"))};
  ASSERT_TRUE(answers(port));
  out.verify = send(port, "GET", "/api/v1/audit/verify");
  testing::stop_server(server.pid);
  server.pid = -1;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("k.db-audit.set-aside-"))
      out.aside.push_back(e.path().string());
}

// A link to a device where the kept audit file belongs: the start sets it aside without reading
// it, names it in the log, and serves.
TEST(KeptAuditFile, ALinkToADeviceIsSetAsideUnreadAndTheStartServes) {
  testing::TempDir dir;
  const std::filesystem::path db = dir / "k.db";
  ASSERT_NO_FATAL_FAILURE(make_books(db));
  const std::string kept = db.string() + std::string(audit::kKeptRowsSuffix);
  std::filesystem::create_symlink("/dev/zero", kept);
  StartedOnce started;
  ASSERT_NO_FATAL_FAILURE(start_once(dir, started));
  ASSERT_EQ(started.verify.status, 200) << started.verify.body;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kept)));
  ASSERT_EQ(started.aside.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_symlink(started.aside[0]));
  const std::string log = testing::read_file(dir / "korvanta.log");
  EXPECT_NE(log.find(kept + " is a link, not a regular file of this server's own: set aside "
                     "unread as " + started.aside[0]),
            std::string::npos)
      << log;
}

// A regular file past the kept file's bound, which no stop writes, where the kept audit file
// belongs: the start sets it aside unread, says so at ERROR with its size and the bound, and
// serves.
TEST(KeptAuditFile, AFilePastTheBoundIsSetAsideUnreadAndTheStartServes) {
  for (const std::uint64_t size : {audit::kKeptFileBound + 1, std::uint64_t{4} << 30}) {
    SCOPED_TRACE(size);
    testing::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_books(dir / "k.db"));
    const std::string kept = (dir / "k.db").string() + std::string(audit::kKeptRowsSuffix);
    { std::ofstream touch(kept); }
    std::filesystem::resize_file(kept, size);  // sparse: nothing of it is written
    StartedOnce started;
    ASSERT_NO_FATAL_FAILURE(start_once(dir, started));
    ASSERT_EQ(started.verify.status, 200) << started.verify.body;
    EXPECT_EQ(nlohmann::json::parse(started.verify.body).at("rows_given_up"), 0)
        << started.verify.body;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kept)));
    ASSERT_EQ(started.aside.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(started.aside[0]), size);
    const std::string log = testing::read_file(dir / "korvanta.log");
    EXPECT_NE(log.find("ERROR korvanta::audit: " + kept + " holds " + std::to_string(size) +
                       " bytes, more than the " + std::to_string(audit::kKeptFileBound) +
                       " bytes a stop keeps there: set aside unread as " + started.aside[0] +
                       "\n"),
              std::string::npos)
        << log;
  }
}


}  // namespace
}  // namespace korvanta
