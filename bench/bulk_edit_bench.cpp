// The bulk edit over a company of 100 000 booking lines (25 000 bookings of four lines) through
// HTTP: the preview of every line, and moving every line to another account, each against plain
// SQLite running the same SELECT statements (sample and counts) or the same UPDATE, timed in the
// same run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "app/testing/server.h"
#include "db/pool.h"
#include "plain_writer.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::check;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Four lines per booking turn this into 100 000 lines. Both benchmarks search the response for
// that number as text, so a change here needs the same change there.
constexpr int kTransactions = 25'000;

void fill(db::Executor& ex) {
  auto run = [&](const std::string& sql) {
    auto ok = ex.execute(sql);
    if (!ok) throw std::runtime_error(ok.error().text());
  };
  // The recursive query yields v = 1 to 25 000. Placed in front of an INSERT, it lets one
  // statement write a row per booking.
  const std::string upto = "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < " +
                           std::to_string(kTransactions) + ") ";
  // No line is filled on 4100, so a first move to that account changes all of them.
  run("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '4000', 'Omzet', 'ProfitLoss'), ('acme', '4100', 'Omzet 2', 'ProfitLoss'), "
      "('acme', '1100', 'Bank', 'Balance')");
  // Period and month both come from v % 12 + 1 and so agree. The day stays within 1 to 28, which
  // every month has: v = 25 000 gives period 5 and 2024-05-25.
  run(upto +
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
      "fiscal_year, date) SELECT 'acme', v, 'MEMO', 'boeking ' || v, v % 12 + 1, 2024, "
      "printf('2024-%02d-%02d', v % 12 + 1, v % 28 + 1) FROM n");
  for (int line = 1; line <= 4; ++line)
    run(upto +
        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
        "effective_date, description, amount, debit_credit) SELECT 'acme', v, " +
        std::to_string(line) + ", '" + (line <= 2 ? "4000" : "1100") +
        "', '2024-01-01', 'regel', '10.00', '" + (line % 2 ? "Debit" : "Credit") + "' FROM n");
}

struct Company {
  testing::TestServer server;
  testing::Caller admin;
  // ANALYZE runs after the commit, so the planner statistics it stores in the database describe
  // the filled tables.
  Company() {
    server.add_company("acme", "Acme BV");
    admin = server.login(server.add_user("bench", "acme", "Admin"));
    db::Pool pool = server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    fill(*tx);
    if (!tx->commit()) throw std::runtime_error("cannot fill the company");
    if (!pool.execute("ANALYZE")) throw std::runtime_error("cannot analyse");
  }
};

// The first call builds the company before that benchmark's loop starts, and later calls reuse it.
// It is never deleted, so the server stays up until the process ends.
Company& company() {
  static Company* c = new Company;
  return *c;
}

// The LEFT JOIN keeps lines whose period has no row in fiscal_periods, and COALESCE reports those
// as Open.
const char* kSample =
    "SELECT t.id AS tx_id, t.date, t.journal_id, t.description, tl.account_id, tl.amount, "
    "tl.debit_credit, t.fiscal_year, t.period_number, COALESCE(p.status, 'Open') AS "
    "period_status FROM transactions t JOIN transaction_lines tl ON tl.company_id = "
    "t.company_id AND tl.transaction_id = t.id LEFT JOIN fiscal_periods p ON p.company_id = "
    "t.company_id AND p.fiscal_year = t.fiscal_year AND p.period_number = t.period_number WHERE "
    "t.company_id = ? ORDER BY t.date DESC, t.id DESC, tl.line_nr LIMIT 50";
// The join repeats a booking once per line, so the booking count needs DISTINCT: 25 000 bookings
// against 100 000 lines.
const char* kCounts =
    "SELECT COUNT(DISTINCT t.id) AS tx_count, COUNT(*) AS line_count, SUM(CASE WHEN "
    "COALESCE(p.status, 'Open') = 'Closed' THEN 1 ELSE 0 END) AS closed_count FROM transactions "
    "t JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "LEFT JOIN fiscal_periods p ON p.company_id = t.company_id AND p.fiscal_year = t.fiscal_year "
    "AND p.period_number = t.period_number WHERE t.company_id = ?";
// The binds go in as target account, company, company, since each plain ? takes its own value.
const char* kMove =
    "UPDATE transaction_lines SET account_id = ? WHERE company_id = ? AND transaction_id IN ( "
    "SELECT t.id FROM transactions t WHERE t.company_id = ?)";

struct Plain {
  sqlite3* db = nullptr;
  // Opening without the create flag makes a missing file an error instead of an empty database.
  // The busy timeout lets the UPDATE wait up to ten seconds for a lock that the server's
  // connections still hold.
  explicit Plain(const std::string& path) {
    check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=10000",
                       nullptr, nullptr, nullptr),
          db, "pragmas");
  }
  ~Plain() { sqlite3_close_v2(db); }
  // Runs one statement with text binds to its end.
  void run(const char* sql, std::initializer_list<std::string> binds) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, "prepare");
    int i = 0;
    // SQLite numbers parameters from 1, hence the increment before use. SQLITE_TRANSIENT makes it
    // copy the text.
    for (const auto& b : binds) sqlite3_bind_text(s, ++i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    // An UPDATE returns no rows: its first step does all the work and, outside a transaction, the
    // commit too, so the commit is part of the measured time.
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
    check(rc, db, "step");
    sqlite3_finalize(s);
  }
};

// The durations are sums over all iterations: 2 s over 10 iterations reports 200 ms. The ratio
// divides the sums, so the iteration count drops out.
void report(benchmark::State& state, Clock::duration route, Clock::duration base) {
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = seconds(route) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["route_to_plain_time"] = seconds(route) / seconds(base);
}

void BM_BulkPreview(benchmark::State& state) {
  Company& c = company();
  Plain plain(c.server.pool().path());
  const std::string body =
      R"({"company_id":"acme","action":{"type":"move_account","new_account_id":"4100"}})";
  Clock::duration route{}, base{};
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = c.server.request("POST", "/api/v1/bulk-edit/preview?company_id=acme", c.admin, body);
    auto b = Clock::now();
    if (r.status != 200 || r.body.find("\"line_count\":100000") == std::string::npos)
      state.SkipWithError(("the preview failed: " + r.body.substr(0, 200)).c_str());
    plain.run(kSample, {"acme"});
    plain.run(kCounts, {"acme"});
    auto e = Clock::now();
    route += b - a;
    base += e - b;
  }
  report(state, route, base);
}
BENCHMARK(BM_BulkPreview)->Unit(benchmark::kMillisecond)->Iterations(10);

// Every line moves, to 4100 and back on alternate turns, in both the route and the baseline.
void BM_BulkMoveAccount(benchmark::State& state) {
  Company& c = company();
  Plain plain(c.server.pool().path());
  Clock::duration route{}, base{};
  int turn = 0;
  for (auto _ : state) {
    // Turn 0 gives 4100 and turn 1 gives 1100, so each request finds the lines on another account
    // than its target. Starting with 1100 would find half of them already there.
    const std::string to = turn++ % 2 ? "1100" : "4100";
    const std::string body = R"({"company_id":"acme","action":{"type":"move_account","new_account_id":")" +
                             to + R"("}})";
    auto a = Clock::now();
    auto r = c.server.request("POST", "/api/v1/bulk-edit/apply?company_id=acme", c.admin, body);
    auto b = Clock::now();
    if (r.status != 200 || r.body.find("\"affected_lines\":100000") == std::string::npos)
      state.SkipWithError(("the move failed: " + r.body.substr(0, 200)).c_str());
    plain.run(kMove, {to, "acme", "acme"});
    auto e = Clock::now();
    route += b - a;
    base += e - b;
  }
  report(state, route, base);
}
BENCHMARK(BM_BulkMoveAccount)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
