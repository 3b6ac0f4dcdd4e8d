// Audit-chain verification over a log of 1 000 000 rows, against its two parts measured alone
// in the same run: SQLite scanning the same columns in id order, and SHA-256 over the same row
// texts. Verification should run near the rate of the two parts one after the other.
// And the request-audit rows that wait behind another process's write lock, filled past their
// bound: the heap the full queue holds.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <utility>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "audit/audit_log.h"
#include "audit/chain.h"
#include "audit/given_up.h"
#include "core/encoding.h"
#include "http/router.h"
#include "http/server.h"
#include "process_memory.h"
#include "testing/database.h"
#include "testing/http_client.h"
#include "testing/write_lock.h"

namespace {

using namespace korvanta;

constexpr std::int64_t kRows = 1'000'000;

struct Log {
  testing::TempDir dir;
  std::optional<db::Pool> pool;
  std::vector<std::string> sample_texts;  // the hashed fields of the first rows, for the baseline
};

// One row's fields, varied like real entries: several companies, users present or not, details
// of a few dozen bytes now and then.
struct Fields {
  std::string company, user, action, entity_type, entity_id, details, timestamp;
};
Fields fields_of(std::int64_t i) {
  static const char* companies[] = {"default", "system", "acme", "other"};
  static const char* actions[] = {"POST", "PUT", "DELETE", "login", "purge"};
  char ts[32];
  std::snprintf(ts, sizeof ts, "2024-%02d-%02d %02d:%02d:%02d", int(1 + i % 12), int(1 + i % 28),
                int(i % 24), int(i % 60), int(i / 60 % 60));
  return {companies[i % 4],
          i % 3 ? "u-" + std::to_string(i % 50) : "",
          actions[i % 5],
          i % 2 ? "transactions" : "relations",
          std::to_string(i),
          i % 4 ? "POST /api/v1/journals/book?company_id=acme " + std::to_string(i) : "",
          ts};
}

Log& log() {
  static Log* made = [] {
    auto* l = new Log;
    l->pool.emplace(testing::schema_pool(l->dir / "audit.db"));
    for (const char* id : {"default", "system", "acme", "other"})
      if (!l->pool->execute("INSERT INTO companies (id, name) VALUES (?1, ?1)", {id}))
        throw std::runtime_error("company");
    auto tx = l->pool->begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    std::string prev;
    for (std::int64_t i = 0; i < kRows; ++i) {
      Fields f = fields_of(i);
      std::string hash = audit::compute_row_hash(prev, f.company, f.user, f.action, f.entity_type,
                                                 f.entity_id, f.details, f.timestamp);
      auto user = f.user.empty() ? std::nullopt : std::optional(f.user);
      auto details = f.details.empty() ? std::nullopt : std::optional(f.details);
      if (!tx->execute("INSERT INTO audit_log (company_id, user_id, action, entity_type, "
                       "entity_id, details, timestamp, prev_hash, row_hash) VALUES (?1, ?2, ?3, "
                       "?4, ?5, ?6, ?7, ?8, ?9)",
                       {f.company, user, f.action, f.entity_type, f.entity_id, details,
                        f.timestamp, prev, hash}))
        throw std::runtime_error("insert");
      if (i < 10'000) {
        std::string text = prev;
        for (const std::string* s : {&f.company, &f.user, &f.action, &f.entity_type,
                                     &f.entity_id, &f.details, &f.timestamp}) {
          text += '\x1e';
          text += *s;
        }
        l->sample_texts.push_back(std::move(text));
      }
      prev = std::move(hash);
    }
    if (!tx->commit()) throw std::runtime_error("commit");
    // Into the database file, as a log that has grown over time would be, not the WAL.
    if (!l->pool->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"))
      throw std::runtime_error("checkpoint");
    return l;
  }();
  return *made;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The two parts of verification measured alone, once: SQLite reading the same columns in id
// order (one statement, no paging, every column as text), and SHA-256 over as many row texts
// of the same shape. Answers rows per second of each.
std::pair<double, double> baselines() {
  static const auto result = [] {
    auto& l = log();
    sqlite3* dbh = nullptr;
    if (sqlite3_open_v2(l.pool->path().c_str(), &dbh, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("open");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(dbh,
                       "SELECT id, company_id, user_id, action, entity_type, entity_id, details, "
                       "timestamp, prev_hash, row_hash FROM audit_log ORDER BY id",
                       -1, &st, nullptr);
    std::size_t bytes = 0;
    auto t0 = std::chrono::steady_clock::now();
    while (sqlite3_step(st) == SQLITE_ROW) {
      bytes += static_cast<std::size_t>(sqlite3_column_int64(st, 0));
      for (int c = 1; c < 10; ++c) {
        sqlite3_column_text(st, c);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      }
    }
    const double scan = seconds_since(t0);
    sqlite3_finalize(st);
    sqlite3_close(dbh);
    benchmark::DoNotOptimize(bytes);

    t0 = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < kRows; ++i)
      benchmark::DoNotOptimize(
          core::sha256_hex(l.sample_texts[static_cast<std::size_t>(i) % l.sample_texts.size()]));
    const double sha = seconds_since(t0);
    return std::pair{kRows / scan, kRows / sha};
  }();
  return result;
}

void BM_VerifyChain(benchmark::State& state) {
  auto& l = log();
  const auto [scan_rate, sha_rate] = baselines();
  for (auto _ : state) {
    auto report = audit::verify_chain(*l.pool);
    if (!report || !report->ok || report->chained_rows != kRows)
      state.SkipWithError("the chain did not verify");
    benchmark::DoNotOptimize(report);
  }
  state.SetItemsProcessed(state.iterations() * kRows);  // items_per_second: verified rows
  // The parts alone, and one after the other: the rate verification can at best reach.
  state.counters["scan_rows_per_s"] = scan_rate;
  state.counters["sha256_rows_per_s"] = sha_rate;
  state.counters["scan_then_sha256_rows_per_s"] = 1.0 / (1.0 / scan_rate + 1.0 / sha_rate);
}

BENCHMARK(BM_VerifyChain)->Unit(benchmark::kMillisecond)->Iterations(3);

// Rows of a booking's shape (a session's user, the booking route's path and query) answered
// while another connection holds the write lock, more than the queue takes: the rows past its
// bound are given up, and the anonymous memory above the start is what the full queue holds.
void BM_RowsWaitingBehindALock(benchmark::State& state) {
  constexpr std::int64_t kSent = 120'000;
  for (auto _ : state) {
    testing::TestServer base;
    base.add_company("acme", "Acme");
    const testing::Caller caller = base.login(base.add_user("writer", "default", "Admin"));
    http::Router routes;
    routes.post("/api/v1/journals/book", [](http::Request&) { return http::Response(200); });
    auto server = testing::start_api_server(base.state(), std::move(routes));
    const std::string request =
        "POST /api/v1/journals/book?force=true&company_id=acme HTTP/1.1\r\nhost: 127.0.0.1\r\n"
        "x-session-id: " + caller.session_id + "\r\ncontent-length: 0\r\n\r\n";
    std::uint64_t heap = 0;
    {
      testing::WriteLockHolder lock(base.pool().path(), std::chrono::minutes(5));
      bench::AnonPeak peak;
      testing::RawClient conn(server->port());
      for (std::int64_t i = 0; i < kSent; ++i)
        if (conn.request(request).status != 200) state.SkipWithError("a row was not answered");
      heap = peak.peak_above_start();
    }
    audit::flush_deferred();
    const std::int64_t given_up = audit::rows_given_up(base.pool());
    testing::stop_api_server(*server);
    const auto waiting = static_cast<double>(kSent - given_up);
    state.counters["rows_waiting"] = waiting;
    state.counters["heap_mib"] = static_cast<double>(heap) / (1 << 20);
    state.counters["heap_bytes_per_row"] = static_cast<double>(heap) / waiting;
  }
}

BENCHMARK(BM_RowsWaitingBehindALock)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
