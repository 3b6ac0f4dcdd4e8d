// The year-end figures of one company of ten fiscal years of 200 000 booking lines in all (half
// on profit-and-loss accounts; KORVANTA_BENCH_LINES_PER_YEAR sets the lines of each year, for
// example 200000 for 2 000 000 lines, a run of minutes): the year-end status through HTTP against
// one plain aggregate grouped by fiscal year, and the close of one year through HTTP (reopened
// untimed after each run) against the plain aggregate of that year's lines per account and side.
// Beside them the transaction-number gap check of a company of 1 000 000 bookings with 10 000
// gaps, against the plain count of its bookings. Timed in the same run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "route_compare.h"

namespace {

using namespace korvanta;
using bench::run;
using bench::upto;

constexpr int kYears = 10;
constexpr int kFirstYear = 2015;
// Four lines each.
const int kBookingsPerYear = [] {
  const char* lines = std::getenv("KORVANTA_BENCH_LINES_PER_YEAR");
  const int per_year = lines ? std::atoi(lines) : 20'000;
  return (per_year > 0 ? per_year : 20'000) / 4;
}();
constexpr int kGapBookings = 1'000'000;
constexpr int kGaps = 10'000;

// Company ye: a sale (8000 against 1300) and a cost (4000 against 1100) per booking, twelve
// generated periods per year.
void fill_years(db::Executor& ex) {
  run(ex,
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('ye', '8000', 'Omzet', 'ProfitLoss'), ('ye', '4000', 'Kosten', 'ProfitLoss'), "
      "('ye', '1300', 'Debiteuren', 'Balance'), ('ye', '1100', 'Bank', 'Balance'), "
      "('ye', '99997', 'Eigen vermogen', 'Balance'), ('ye', '99998', 'Resultaat', 'Balance')");
  const int total = kYears * kBookingsPerYear;
  run(ex, upto(total) +
              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
              "fiscal_year, date) SELECT 'ye', v, 'MEMO', 'boeking', v % 12 + 1, " +
              std::to_string(kFirstYear) + " + (v - 1) / " + std::to_string(kBookingsPerYear) +
              ", '2020-01-01' FROM n");
  run(ex, upto(total) +
              "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
              "effective_date, description, amount, debit_credit) SELECT 'ye', v, l.nr, "
              "l.account, '2020-01-01', 'regel', printf('%d.%02d', v % 900 + l.nr, v % 100), "
              "l.side FROM n, (SELECT 1 AS nr, '8000' AS account, 'Credit' AS side UNION ALL "
              "SELECT 2, '1300', 'Debit' UNION ALL SELECT 3, '4000', 'Debit' UNION ALL SELECT 4, "
              "'1100', 'Credit') l");
  run(ex, "WITH RECURSIVE y(v) AS (SELECT " + std::to_string(kFirstYear) +
              " UNION ALL SELECT v + 1 FROM y WHERE v < " +
              std::to_string(kFirstYear + kYears - 1) +
              "), p(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM p WHERE n < 12) INSERT INTO "
              "fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
              "end_date) SELECT 'ye', y.v, p.n, 'Periode ' || p.n, printf('%d-%02d-01', y.v, "
              "p.n), date(printf('%d-%02d-01', y.v, p.n), '+1 month', '-1 day') FROM y, p");
}

// Company gaps: every 101st number of 1 010 000 left out.
void fill_gaps(db::Executor& ex) {
  run(ex, upto(kGapBookings + kGaps) +
              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
              "fiscal_year, date) SELECT 'gaps', v, 'MEMO', 'boeking', 1, 2024, '2024-01-01' "
              "FROM n WHERE v % 101 <> 0");
}

struct Company {
  testing::TestServer server;
  testing::Caller admin;
  Company() {
    server.add_company("ye", "Jaren BV");
    server.add_company("gaps", "Gaten BV");
    admin = server.login(server.add_user("bench", "default", "Admin"));
    db::Pool pool = server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    fill_years(*tx);
    fill_gaps(*tx);
    run(*tx, "INSERT INTO sequences (company_id, name, value) VALUES ('ye', 'transaction_id', " +
                 std::to_string(kYears * kBookingsPerYear) + ")");
    if (!tx->commit()) throw std::runtime_error("cannot fill the companies");
    if (!pool.execute("ANALYZE")) throw std::runtime_error("cannot analyse");
  }
};

Company& company() {
  static Company* c = new Company;
  return *c;
}

// A route against one plain statement; `after` runs untimed after each route call.
void compare(benchmark::State& state, const std::string& method, const std::string& target,
             const char* plain_sql, const std::string& after = "") {
  Company& c = company();
  bench::compare_route(
      state, c.server, c.admin, method, target, plain_sql,
      [](sqlite3_stmt* stmt) {
        benchmark::DoNotOptimize(sqlite3_column_double(stmt, sqlite3_column_count(stmt) - 1));
      },
      after);
}

void BM_YearEndStatus(benchmark::State& state) {
  compare(state, "GET", "/api/v1/yearend/status?company_id=ye",
          "SELECT t.fiscal_year, tl.debit_credit, SUM(CAST(COALESCE(tl.base_amount, tl.amount) "
          "AS REAL)) FROM transaction_lines tl JOIN transactions t ON t.company_id = "
          "tl.company_id AND t.id = tl.transaction_id JOIN ledger_accounts la ON la.company_id = "
          "tl.company_id AND la.id = tl.account_id WHERE tl.company_id = 'ye' AND t.is_posted = "
          "1 AND la.account_type = 'ProfitLoss' GROUP BY t.fiscal_year, tl.debit_credit");
}
BENCHMARK(BM_YearEndStatus)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_YearEndClose(benchmark::State& state) {
  compare(state, "POST", "/api/v1/yearend/2020/close?company_id=ye",
          "SELECT la.account_type, tl.account_id, tl.debit_credit, "
          "SUM(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL)) FROM transaction_lines tl JOIN "
          "transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id JOIN "
          "ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id WHERE "
          "tl.company_id = 'ye' AND t.fiscal_year = 2020 AND t.is_posted = 1 GROUP BY "
          "la.account_type, tl.account_id, tl.debit_credit",
          "/api/v1/yearend/2020/reopen?company_id=ye");
}
BENCHMARK(BM_YearEndClose)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NumberGaps(benchmark::State& state) {
  compare(state, "GET", "/api/v1/number-control/gaps?company_id=gaps",
          "SELECT MIN(id), MAX(id), COUNT(*) FROM transactions WHERE company_id = 'gaps'");
}
BENCHMARK(BM_NumberGaps)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
