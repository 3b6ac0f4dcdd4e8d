// The built server stopped with SIGTERM while another process holds the database's write lock,
// and started again: the audit rows of the bookings it answered, which the stop could not write,
// are in the log after the start, each with the time its booking was answered.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../bench/free_port.h"
#include "audit/kept_rows.h"
#include "core/date.h"
#include "server_process.h"
#include "testing/database.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string booking_body() {
  json b = {{"company_id", "acme"}, {"id", 0},           {"journal_id", "MEMO"},
            {"description", "Order"}, {"period_number", 3}, {"fiscal_year", 2026},
            {"date", "2026-03-01"}};
  b["lines"] = json::array(
      {{{"line_nr", 1}, {"account_id", "1100"}, {"effective_date", "2026-03-01"},
        {"description", "Bank"}, {"amount", "10.00"}, {"debit_credit", "Debit"}},
       {{"line_nr", 2}, {"account_id", "8000"}, {"effective_date", "2026-03-01"},
        {"description", "Omzet"}, {"amount", "10.00"}, {"debit_credit", "Credit"}}});
  return b.dump();
}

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
struct Started {
  pid_t pid = -1;
  ~Started() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(AuditRowsAtStop, AStopThroughAHeldLockThenAStartLosesNoAnsweredBookingsRow) {
  testing::TempDir dir;
  const fs::path db = dir / "k.db";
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
  const int port = bench::free_port();
  const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                               {"PORT", std::to_string(port)},
                                               {"DATABASE_URL", "sqlite:" + db.string()}};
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
                        booking_body());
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
  sqlite3_busy_timeout(other, 5000);
  std::string locked_at;
  bool waiting = false;
  for (int attempt = 0; attempt < 50 && !waiting; ++attempt) {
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
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_NE(testing::read_file(dir / "korvanta.log").find("request audit rows kept for the next start"),
            std::string::npos);

  server.pid = testing::spawn_server(dir.path(), env);
  ASSERT_TRUE(answers(port));
  auto verify = send(port, "GET", "/api/v1/audit/verify");
  testing::stop_server(server.pid);
  server.pid = -1;
  ASSERT_EQ(verify.status, 200) << verify.body;
  const json report = json::parse(verify.body);
  EXPECT_TRUE(report.at("ok").get<bool>()) << verify.body;
  EXPECT_EQ(report.at("rows_given_up"), 0) << verify.body;
  EXPECT_FALSE(fs::exists(kept));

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

}  // namespace
}  // namespace korvanta
