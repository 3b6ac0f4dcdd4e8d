// A what-if copy of a company of 100 000 bookings of four lines, 5 000 relations with a bank
// account each and budgets for two years: the create through HTTP (the scenario removed untimed
// after each run) against the same fifteen INSERT ... SELECT statements run by SQLite in one
// transaction on a copy of the file (rolled back untimed), and the comparison of a scenario with
// its parent through HTTP against the plain aggregates per company (the ProfitLoss sum, the
// balance per Balance account, the booking count). Timed in the same run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "db/pool.h"
#include "plain_writer.h"
#include "scenarios/copy.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::check;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// With four lines each this makes 400 000 transaction lines. The same number is stored as the
// transaction_id sequence at the end of fill.
constexpr int kBookings = 100'000;
constexpr int kRelations = 5'000;

void run(db::Executor& ex, const std::string& sql) {
  auto ok = ex.execute(sql);
  if (!ok) throw std::runtime_error(ok.error().text());
}

// The opening of a statement that can then select from n(v), holding 1 up to count. With 3, the
// row 1 is followed by 2 and 3, and v < 3 stops it there. The trailing space lets the INSERT be
// appended directly.
std::string upto(int count) {
  return "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < " +
         std::to_string(count) + ") ";
}

// Fills company 'p' inside the caller's transaction. A failed statement throws out of run, so the
// caller never reaches its commit. The ledger accounts go in first because the budgets are
// selected from them.
void fill(db::Executor& ex) {
  run(ex,
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('p', '8000', 'Omzet', 'ProfitLoss'), ('p', '4000', 'Kosten', 'ProfitLoss'), "
      "('p', '1300', 'Debiteuren', 'Balance'), ('p', '1100', 'Bank', 'Balance')");
  // The period is v % 12 + 1, so booking 11 falls in period 12 and booking 12 in period 1, while
  // the date is the same for all.
  run(ex, upto(kBookings) +
              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
              "fiscal_year, date) SELECT 'p', v, 'MEMO', 'boeking', v % 12 + 1, 2025, "
              "'2025-01-01' FROM n");
  // Each booking is joined to four fixed lines, and the amounts balance because 1 + 4 equals 2 +
  // 3. Booking 950 has 950 % 900 = 50 and cents 50: credits 51.50 and 54.50, debits 52.50 and
  // 53.50, both sides 106.00.
  run(ex, upto(kBookings) +
              "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
              "effective_date, description, amount, debit_credit) SELECT 'p', v, l.nr, "
              "l.account, '2025-01-01', 'regel', printf('%d.%02d', v % 900 + l.nr, v % 100), "
              "l.side FROM n, (SELECT 1 AS nr, '8000' AS account, 'Credit' AS side UNION ALL "
              "SELECT 2, '1300', 'Debit' UNION ALL SELECT 3, '4000', 'Debit' UNION ALL SELECT 4, "
              "'1100', 'Credit') l");
  run(ex, upto(kRelations) +
              "INSERT INTO relations (company_id, id, name) SELECT 'p', 'R' || v, 'Relatie ' || v "
              "FROM n");
  // The whole of v is in the account number, so no two relations share one: 123 gives
  // NL23BANK0000000123.
  run(ex, upto(kRelations) +
              "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) SELECT "
              "'p', 'R' || v, printf('NL%02dBANK%010d', v % 100, v) FROM n");
  // One budget row per month, year and ledger account of 'p', so 24 rows for each account.
  run(ex,
      "WITH RECURSIVE m(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM m WHERE v < 12) INSERT INTO "
      "budgets (company_id, fiscal_year, account_id, month, amount) SELECT 'p', y.y, a.id, m.v, "
      "'1000.00' FROM m, (SELECT 2025 AS y UNION ALL SELECT 2026) y, ledger_accounts a WHERE "
      "a.company_id = 'p'");
  // The bookings took their ids straight from v, so the sequence is set by hand to the last id
  // used.
  run(ex, "INSERT INTO sequences (company_id, name, value) VALUES ('p', 'transaction_id', " +
              std::to_string(kBookings) + ")");
}

// What both benchmarks share: the server with its filled parent company, an admin's session, and a
// plain copy of the database file.
struct Parent {
  core::FixedClock clock{*core::parse_rfc3339("2026-01-01T00:00:00Z")};
  testing::TestServer* server = nullptr;
  testing::Caller admin;
  std::string copy_path;
  Parent() {
    // Set before the server is made, so that its start and the login below already run on the
    // fixed clock. The clock is a member here, so this object has to outlive its use.
    core::set_clock(&clock);
    server = new testing::TestServer;
    server->add_company("p", "Ouder BV");
    admin = server->login(server->add_user("bench", "default", "Admin"));
    db::Pool pool = server->pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    fill(*tx);
    if (!tx->commit()) throw std::runtime_error("cannot fill the parent");
    // Analysed before the copy is taken, so that the statistics go along with it and plain SQLite
    // plans with the same figures as the server.
    if (!pool.execute("ANALYZE")) throw std::runtime_error("cannot analyse");
    copy_path = pool.path() + ".plain";
    // VACUUM INTO refuses a target that already has content, so a copy left at this path goes
    // first.
    std::filesystem::remove(copy_path);
    if (!pool.execute("VACUUM INTO '" + copy_path + "'")) throw std::runtime_error("no copy");
  }
  // The fixed clock stands still between calls; this moves it on by one second.
  void tick() { clock.set(core::now() + std::chrono::seconds(1)); }
};

// Built at the first call and never deleted, so the clock and the server last until the process
// ends, whichever benchmark runs first.
Parent& parent() {
  static Parent* p = new Parent;
  return *p;
}

std::string request(const std::string& method, const std::string& target,
                    const testing::Caller& who, const std::string& body = "") {
  return method + " " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
         who.session_id + "\r\ncontent-type: application/json\r\ncontent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string scenario_id(const std::string& body) {
  const auto at = body.find("\"scenario_id\":\"");
  if (at == std::string::npos) throw std::runtime_error("no scenario id: " + body);
  // 15 is the length of the text searched for. In {"scenario_id":"s7"} it is found at 1, the id
  // starts at 16 and the next quote is at 18, which leaves s7. It relies on there being no space
  // after the colon.
  const auto from = at + 15;
  return body.substr(from, body.find('"', from) - from);
}

void exec(sqlite3* db, const std::string& sql) {
  check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

// The company insert and the fifteen copies as the route writes them, for company 'x'.
std::vector<std::string> plain_statements(sqlite3* db) {
  // The company goes in first: with foreign keys on, rows that refer to company 'x' need it to
  // exist.
  std::vector<std::string> out{
      "INSERT INTO companies (id, name, parent_company_id, is_scenario) VALUES ('x', 'x', 'p', "
      "1)"};
  for (auto table : scenarios::kScenarioTables) {
    const std::string t(table);
    std::vector<std::string> cols;
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, ("PRAGMA table_info(\"" + t + "\")").c_str(), -1, &st, nullptr),
          db, "pragma");
    while (sqlite3_step(st) == SQLITE_ROW)
      cols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    std::string insert, select;
    const auto quoted = scenarios::quote_identifiers(cols);
    const auto picked = scenarios::copy_column_list(cols);
    for (std::size_t i = 0; i < cols.size(); ++i) {
      insert += (i ? ", " : "") + quoted[i];
      // A "?" from copy_column_list marks the place of the new company's id. sqlite3_exec binds
      // nothing and an unbound parameter reads as NULL, so the id is written in as a literal.
      select += (i ? ", " : "") + (picked[i] == "?" ? std::string("'x'") : picked[i]);
    }
    out.push_back("INSERT INTO \"" + t + "\" (" + insert + ") SELECT " + select + " FROM \"" + t +
                  "\" WHERE company_id = 'p'");
  }
  return out;
}

void BM_CreateScenario(benchmark::State& state) {
  Parent& p = parent();
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(p.copy_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
  // As the server's connections: foreign keys checked while copying.
  exec(db, "PRAGMA foreign_keys = ON");
  // Made before the loop, so the plain time holds no table_info reads, whereas the route does its
  // own within its time.
  const auto statements = plain_statements(db);
  testing::RawClient conn(p.server->port());
  Clock::duration route{}, base{};
  for (auto _ : state) {
    p.tick();
    const std::string create = request("POST", "/api/v1/scenarios?company_id=p", p.admin,
                                       R"({"company_id":"p","label":"Plan"})");
    auto a = Clock::now();
    auto r = conn.request(create);
    // This moment ends the route's time and starts the plain run's.
    auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the route failed: " + r.body).c_str());
    // One transaction around all the statements, with its COMMIT inside the timed part, so the
    // plain time includes making the copy durable once.
    exec(db, "BEGIN IMMEDIATE");
    for (const auto& s : statements) exec(db, s);
    exec(db, "COMMIT");
    auto e = Clock::now();
    route += b - a;
    base += e - b;
    state.PauseTiming();
    // The tables are emptied in the reverse of the copying order, so rows that refer to an earlier
    // table go before the rows they point at. The next run then starts without an 'x' again.
    for (auto it = std::rbegin(scenarios::kScenarioTables);
         it != std::rend(scenarios::kScenarioTables); ++it)
      exec(db, "DELETE FROM \"" + std::string(*it) + "\" WHERE company_id = 'x'");
    exec(db, "DELETE FROM companies WHERE id = 'x'");
    // The route's scenario is removed through HTTP by the id from its own answer, so that
    // scenarios do not pile up in the server's file from run to run.
    if (conn.request(request("DELETE", "/api/v1/scenarios/" + scenario_id(r.body) +
                                           "?company_id=p",
                                 p.admin))
            .status != 200)
      state.SkipWithError("the untimed delete failed");
    state.ResumeTiming();
  }
  sqlite3_close_v2(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = seconds(route) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["route_to_plain_time"] = seconds(route) / seconds(base);
  // The route's statements: the parent read, the company insert, 15 table_info reads and 15
  // copies, between BEGIN and COMMIT; the plain run: the insert and 15 copies.
  state.counters["route_statements"] = 1 + 1 + 15 + 15;
  state.counters["plain_statements"] = 1 + 15;
}
BENCHMARK(BM_CreateScenario)->Unit(benchmark::kMillisecond)->Iterations(3);

// The scenario is made once, outside the timing, and each iteration only reads. Both sides work on
// the server's own file, since the scenario does not exist in the plain copy.
void BM_Compare(benchmark::State& state) {
  Parent& p = parent();
  testing::RawClient conn(p.server->port());
  p.tick();
  auto made = conn.request(request("POST", "/api/v1/scenarios?company_id=p", p.admin,
                                   R"({"company_id":"p","label":"Vergelijk"})"));
  if (made.status != 200) throw std::runtime_error(made.body);
  const std::string id = scenario_id(made.body);
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(p.server->pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  // Profit counts credits as positive, balances count debits as positive. By the amounts of fill,
  // each booking adds (v % 900 + 1) - (v % 900 + 3) = -2 to the ProfitLoss sum, its cents
  // cancelling out.
  const char* sqls[] = {
      "SELECT SUM(CASE tl.debit_credit WHEN 'Credit' THEN CAST(COALESCE(tl.base_amount, "
      "tl.amount) AS REAL) ELSE -CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) END) FROM "
      "transaction_lines tl JOIN ledger_accounts la ON tl.company_id = la.company_id AND "
      "tl.account_id = la.id WHERE tl.company_id = ?1 AND la.account_type = 'ProfitLoss'",
      "SELECT tl.account_id, SUM(CASE tl.debit_credit WHEN 'Debit' THEN "
      "CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE -CAST(COALESCE(tl.base_amount, "
      "tl.amount) AS REAL) END) FROM transaction_lines tl JOIN ledger_accounts la ON "
      "tl.company_id = la.company_id AND tl.account_id = la.id WHERE tl.company_id = ?1 AND "
      "la.account_type = 'Balance' GROUP BY tl.account_id",
      "SELECT COUNT(*) FROM transactions WHERE company_id = ?1"};
  std::vector<sqlite3_stmt*> stmts;
  for (const char* sql : sqls) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, "prepare");
    stmts.push_back(st);
  }
  const std::string timed = request("GET", "/api/v1/scenarios/" + id + "/compare?company_id=p",
                                    p.admin);
  Clock::duration route{}, base{};
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = conn.request(timed);
    auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the route failed: " + r.body).c_str());
    // Parent and scenario each get the three statements, six runs against one request to the
    // route.
    for (const std::string& company : {std::string("p"), id}) {
      for (auto* st : stmts) {
        sqlite3_bind_text(st, 1, company.c_str(), -1, SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
          benchmark::DoNotOptimize(sqlite3_column_double(st, sqlite3_column_count(st) - 1));
        check(rc, db, "step");
        // A statement has to be reset before the next company can be bound to it.
        sqlite3_reset(st);
      }
    }
    auto e = Clock::now();
    route += b - a;
    base += e - b;
  }
  for (auto* st : stmts) sqlite3_finalize(st);
  sqlite3_close_v2(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = seconds(route) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["route_to_plain_time"] = seconds(route) / seconds(base);
}
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
