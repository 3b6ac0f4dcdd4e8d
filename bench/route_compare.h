#pragma once
// A route through the in-process test server timed against plain SQLite stepping through one
// statement on a read-only connection of the same database, in the same run; and the helpers
// that fill a benchmark company with generated rows.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "db/pool.h"
#include "plain_writer.h"

namespace korvanta::bench {

inline double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

inline void run(db::Executor& ex, const std::string& sql) {
  auto ok = ex.execute(sql);
  if (!ok) throw std::runtime_error(ok.error().text());
}

// The numbers 1..count as n(v), for INSERT ... SELECT.
inline std::string upto(int count) {
  return "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < " +
         std::to_string(count) + ") ";
}

inline std::string request(const std::string& method, const std::string& target,
                           const testing::Caller& who) {
  return method + " " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
         who.session_id + "\r\ncontent-length: 0\r\n\r\n";
}

// Counters of a route timed against its plain baseline: route_ms, plain_ms and their ratio.
inline void report(benchmark::State& state, std::chrono::steady_clock::duration route,
                   std::chrono::steady_clock::duration plain) {
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = seconds(route) / n * 1e3;
  state.counters["plain_ms"] = seconds(plain) / n * 1e3;
  state.counters["route_to_plain_time"] = seconds(route) / seconds(plain);
}

// Several plain statements prepared on one connection, each stepped through in turn, reading
// every column of every row (the bytes read are answered so that nothing is optimised away).
class PlainReads {
 public:
  PlainReads(sqlite3* db, std::initializer_list<const char*> sqls) : db_(db) {
    for (const char* sql : sqls) {
      sqlite3_stmt* s = nullptr;
      check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, "prepare");
      stmts_.push_back(s);
    }
  }
  ~PlainReads() {
    for (auto* s : stmts_) sqlite3_finalize(s);
  }
  PlainReads(const PlainReads&) = delete;
  std::size_t run() {
    std::size_t bytes = 0;
    for (auto* s : stmts_) {
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(s); ++i)
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, i));
      check(rc, db_, "step");
      sqlite3_reset(s);
    }
    return bytes;
  }

 private:
  sqlite3* db_;
  std::vector<sqlite3_stmt*> stmts_;
};

// A GET route against several plain reads on a read-only connection of the same database;
// `on_answer(response)` runs untimed after each route call.
template <class OnAnswer>
void compare_route_to_reads(benchmark::State& state, const testing::TestServer& server,
                            const testing::Caller& who, const std::string& target,
                            std::initializer_list<const char*> plain_sqls, OnAnswer on_answer) {
  using Clock = std::chrono::steady_clock;
  sqlite3* db = nullptr;
  analyze(server.pool());
  check(sqlite3_open_v2(server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  same_settings_as(server.pool(), db);
  {
    PlainReads plain(db, plain_sqls);
    testing::RawClient conn(server.port());
    const std::string req = request("GET", target, who);
    Clock::duration route{}, base{};
    for (auto _ : state) {
      auto a = Clock::now();
      auto r = conn.request(req);
      auto b = Clock::now();
      if (r.status != 200) state.SkipWithError(("the route failed: " + r.body).c_str());
      on_answer(r);
      auto c = Clock::now();
      benchmark::DoNotOptimize(plain.run());
      auto d = Clock::now();
      route += b - a;
      base += d - c;
    }
    report(state, route, base);
  }
  sqlite3_close_v2(db);
}

// `read_row(stmt)` reads each row of the plain statement; `after`, a POST target, runs untimed
// after each route call. Counters: route_ms, plain_ms and their ratio.
template <class ReadRow>
void compare_route(benchmark::State& state, const testing::TestServer& server,
                   const testing::Caller& who, const std::string& method,
                   const std::string& target, const std::string& plain_sql, ReadRow read_row,
                   const std::string& after = "") {
  using Clock = std::chrono::steady_clock;
  sqlite3* db = nullptr;
  analyze(server.pool());
  check(sqlite3_open_v2(server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  same_settings_as(server.pool(), db);
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, plain_sql.c_str(), -1, &stmt, nullptr), db, "prepare");
  testing::RawClient conn(server.port());
  const std::string timed = request(method, target, who);
  const std::string untimed = after.empty() ? "" : request("POST", after, who);
  Clock::duration route{}, base{};
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = conn.request(timed);
    auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the route failed: " + r.body).c_str());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) read_row(stmt);
    check(rc, db, "step");
    sqlite3_reset(stmt);
    auto e = Clock::now();
    route += b - a;
    base += e - b;
    if (!untimed.empty() && conn.request(untimed).status != 200)
      state.SkipWithError("the untimed step failed");
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  report(state, route, base);
}

}  // namespace korvanta::bench
