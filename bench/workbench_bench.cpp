// The global search and the dashboard's action items in a company of 1 000 000 booking lines
// (250 000 bookings of four lines), through HTTP, against what they run done directly: the four
// escaped LIKE statements of the search, and the counts and the anomaly detection of the action
// items. Timed in the same run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "anomalies/anomalies.h"
#include "route_compare.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

// Four lines each make the million booking lines.
constexpr int kBookings = 250'000;

struct Company {
  testing::TestServer server;
  testing::Caller who;
  Company() {
    server.add_company("acme", "Acme B.V.");
    db::Pool pool = server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    // Only bookings of the BANK journal count for the last statement in BM_ActionItems, which
    // looks for the latest date in a journal of type Bank.
    bench::run(*tx, "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                    "('acme', 'BANK', 'Bank', 'Bank'), ('acme', 'MEM', 'Memoriaal', 'Memorial')");
    bench::run(*tx, bench::upto(2'000) +
                        "INSERT INTO relations (company_id, id, name) SELECT 'acme', 'R' || v, "
                        "'Relatie ' || v FROM n");
    bench::run(*tx, bench::upto(500) +
                        "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                        "SELECT 'acme', CAST(1000 + v AS TEXT), 'Rekening ' || v, 'Balance' FROM n");
    // Every fifth booking is in BANK, 50 000 in all. Booking 123457 alone has the description that
    // the rare search looks for; all others contain the word of the common search.
    bench::run(*tx, bench::upto(kBookings) +
                        "INSERT INTO transactions (company_id, id, journal_id, description, "
                        "period_number, fiscal_year, date) SELECT 'acme', v, CASE WHEN v % 5 = 0 "
                        "THEN 'BANK' ELSE 'MEM' END, CASE WHEN v = 123457 THEN 'zeldzaam geval' "
                        "ELSE 'boeking ' || v END, v % 12 + 1, 2025, printf('2025-%02d-15', v % "
                        "12 + 1) FROM n");
    for (int line = 1; line <= 4; ++line)
      bench::run(*tx, bench::upto(kBookings) +
                          "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                          "account_id, effective_date, description, amount, debit_credit, "
                          "doc_ref) SELECT 'acme', v, " + std::to_string(line) +
                          ", CAST(1001 + v % 500 AS TEXT), '2025-01-15', 'regel ' || v, '10.00', "
                          "CASE WHEN " + std::to_string(line) + " % 2 = 0 THEN 'Debit' ELSE "
                          "'Credit' END, 'F' || v FROM n");
    if (auto ok = tx->commit(); !ok) throw std::runtime_error(ok.error().text());
    who = server.login(server.add_user("keeper", "acme", "Boekhouder"));
  }
};

Company& company() {
  // Shared by all benchmarks of this program, so the million lines are written once, at the first
  // call, and not per search term.
  static auto* c = new Company();
  return *c;
}

// The route against `plain` run directly, each statement with the bound values of `binds`.
void compare(benchmark::State& state, const std::string& target,
             const std::vector<std::string>& plain, const std::vector<std::string>& binds,
             const std::function<void()>& more = {}) {
  Company& c = company();
  sqlite3* db = nullptr;
  // A separate read-only connection, so the plain statements do not borrow one from the server's
  // pool and cannot change the data.
  bench::check(sqlite3_open_v2(c.server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
               db, "open");
  std::vector<sqlite3_stmt*> stmts;
  for (const auto& sql : plain) {
    sqlite3_stmt* s = nullptr;
    bench::check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, "prepare");
    // Binds as many values as the statement has parameters and no more than there are. A repeated
    // ?1 counts once. Resetting a statement keeps its bindings, so this is needed only here and
    // not in the loop.
    for (int i = 0; i < sqlite3_bind_parameter_count(s) && i < static_cast<int>(binds.size()); ++i)
      sqlite3_bind_text(s, i + 1, binds[i].c_str(), -1, SQLITE_TRANSIENT);
    stmts.push_back(s);
  }
  testing::RawClient conn(c.server.port());
  const std::string request = bench::request("GET", target, c.who);
  Clock::duration route{}, base{};
  for (auto _ : state) {
    const auto a = Clock::now();
    auto r = conn.request(request);
    const auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the route failed: " + r.body).c_str());
    for (auto* s : stmts) {
      // Steps through all rows. The code that ends the loop is SQLITE_DONE or an error, and goes
      // to the check below.
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
      bench::check(rc, db, "step");
      sqlite3_reset(s);
    }
    // Runs inside the plain side's span, for work that is not a single SQL statement. Without it
    // the std::function is empty and tests false.
    if (more) more();
    route += b - a;
    base += Clock::now() - b;
  }
  for (auto* s : stmts) sqlite3_finalize(s);
  sqlite3_close_v2(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = bench::seconds(route) / n * 1e3;
  state.counters["plain_ms"] = bench::seconds(base) / n * 1e3;
  // The route's total time over that of the direct work; 1 would mean that HTTP and the handler
  // add nothing.
  state.counters["route_to_plain_time"] = bench::seconds(route) / bench::seconds(base);
}

// Each statement stops at ten rows, so the cost depends on how soon matches turn up. A pattern
// that begins with % cannot be looked up in an index, so with fewer than ten matches a statement
// has to examine all the company's rows.
const std::vector<std::string> kSearch = {
    "SELECT id, name FROM relations WHERE company_id = 'acme' AND (id LIKE ?1 ESCAPE '\\' OR "
    "name LIKE ?1 ESCAPE '\\') LIMIT 10",
    "SELECT id, description FROM ledger_accounts WHERE company_id = 'acme' AND (id LIKE ?1 "
    "ESCAPE '\\' OR description LIKE ?1 ESCAPE '\\') LIMIT 10",
    "SELECT id, description, date, journal_id FROM transactions WHERE company_id = 'acme' AND "
    "description LIKE ?1 ESCAPE '\\' LIMIT 10",
    "SELECT DISTINCT tl.transaction_id, tl.description, t.date, t.journal_id FROM "
    "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
    "tl.transaction_id WHERE tl.company_id = 'acme' AND (tl.description LIKE ?1 ESCAPE '\\' OR "
    "tl.doc_ref LIKE ?1 ESCAPE '\\') LIMIT 10"};

// The term goes unchanged into both the URL and the LIKE pattern, so it has to be free of
// characters special to either, such as %, _, & or a space.
void BM_Search(benchmark::State& state, const std::string& term) {
  compare(state, "/api/v1/search?company_id=acme&q=" + term, kSearch, {"%" + term + "%"});
}

void BM_ActionItems(benchmark::State& state) {
  // The statements of the action items in January (the most quarters looked at after October;
  // the counts cost alike), and the anomaly detection.
  const std::vector<std::string> plain = {
      "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = 'acme' AND status = 'unbooked'",
      "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'acme' AND status = 'pending'",
      "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND review_status = 'question'",
      "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'acme' AND status = 'Closed'",
      "SELECT COUNT(*) FROM fiscal_years WHERE company_id = 'acme' AND closed = 1",
      "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2025 AND "
      "period_number BETWEEN 10 AND 12",
      "SELECT COUNT(*) FROM vat_return_status WHERE company_id = 'acme' AND fiscal_year = 2025 "
      "AND period_type = 'quarter' AND period_number = 4",
      "SELECT MAX(t.date) FROM transactions t JOIN journals j ON j.company_id = t.company_id AND "
      "j.id = t.journal_id WHERE t.company_id = 'acme' AND j.journal_type = 'Bank'"};
  // Outlives the call to compare, whose lambda uses it by reference in every iteration.
  db::Pool pool = company().server.pool();
  // The statements have no parameters, hence the empty list of values. The detection runs once per
  // iteration after them and counts as direct work.
  compare(state, "/api/v1/action-items?company_id=acme", plain, {}, [&] {
    auto found = anomalies::detect(pool, "acme");
    benchmark::DoNotOptimize(found);
  });
}

}  // namespace

// One booking matches, so no statement reaches its limit of ten and all four read to the end.
BENCHMARK_CAPTURE(BM_Search, rare, std::string("zeldzaam"))->Unit(benchmark::kMillisecond)->Iterations(20);
// Nearly every booking matches, so the transactions statement can stop after ten rows. The other
// three find nothing, as no relation, account or line contains the word, and still read
// everything.
BENCHMARK_CAPTURE(BM_Search, common, std::string("boeking"))->Unit(benchmark::kMillisecond)->Iterations(20);
// Nothing matches anywhere, so all four statements read to the end and return no rows.
BENCHMARK_CAPTURE(BM_Search, no_match, std::string("xyzzy"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ActionItems)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
