// The VAT return worksheet of one quarter and the quarter's ICP listing through HTTP, in a company
// of 500 000 booking lines (125 000 in the quarter, 5 % settlement bookings, 2 000 relations, a
// tenth of the lines on the ICP goods account), each against the plain SQLite query that selects
// the same lines with the same joins and sums them per account (or relation) and side as REAL;
// and the KOR status of a year of 1 000 000 lines against the plain query returning the same
// rows; and the margin report of a year of 100 000 goods against the plain query returning the
// same rows. Timed in the same run.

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

constexpr int kTransactions = 125'000;  // four lines each
constexpr int kRelations = 2'000;

// Twelve periods of 2024; a twentieth of the bookings settle VAT, eight twentieths are
// intra-community sales (one line of four on 80003), the rest domestic sales and purchases.
void fill(db::Executor& ex) {
  auto run = [&](const std::string& sql) {
    auto ok = ex.execute(sql);
    if (!ok) throw std::runtime_error(ok.error().text());
  };
  auto upto = [](int count) {
    return "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < " +
           std::to_string(count) + ") ";
  };
  run(upto(kRelations) +
      "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) "
      "SELECT 'acme', 'R' || v, 'Klant ' || v, c, CASE c WHEN 'GR' THEN 'EL' ELSE c END || "
      "(100000000 + v) FROM (SELECT v, CASE v % 8 WHEN 0 THEN 'DE' WHEN 1 THEN 'BE' WHEN 2 "
      "THEN 'FR' WHEN 3 THEN 'AT' WHEN 4 THEN 'NL' WHEN 5 THEN 'GR' WHEN 6 THEN 'IT' ELSE 'ES' "
      "END AS c FROM n)");
  run(upto(kTransactions) +
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
      "fiscal_year, date) SELECT 'acme', v, 'VK', 'boeking', v % 12 + 1, 2024, '2024-01-01' "
      "FROM n");
  // Per line number: account and side in a settlement (kind 0), in an ICP sale (1..8) and in a
  // domestic booking (9..19), and when the line names a relation.
  struct Line {
    const char *settle, *settle_side, *icp, *icp_side, *home, *home_side, *with_relation;
  };
  const Line lines[4] = {
      {"15020", "Debit", "80003", "Credit", "80002", "Credit", "k BETWEEN 1 AND 8"},
      {"15220", "Credit", "80002", "Credit", "15020", "Credit", "0"},
      {"15690", "Credit", "15020", "Credit", "15220", "Debit", "0"},
      {"15690", "Debit", "13000", "Debit", "13000", "Debit", "k > 0"},
  };
  for (int i = 0; i < 4; ++i) {
    const Line& l = lines[i];
    auto pick = [](const char* a, const char* b, const char* c) {
      return std::string("CASE WHEN k = 0 THEN '") + a + "' WHEN k <= 8 THEN '" + b +
             "' ELSE '" + c + "' END";
    };
    run(upto(kTransactions) +
        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
        "effective_date, description, amount, debit_credit, relation_id) SELECT 'acme', v, " +
        std::to_string(i + 1) + ", " + pick(l.settle, l.icp, l.home) +
        ", '2024-01-01', 'regel', printf('%d.%02d', v % 5000, v % 100), " +
        pick(l.settle_side, l.icp_side, l.home_side) + ", CASE WHEN " + l.with_relation +
        " THEN 'R' || (v % " + std::to_string(kRelations) + ") END FROM (SELECT v, v % 20 AS k "
        "FROM n)");
  }
}

// Company kor: one year of 200 000 bookings of five lines, one of them on revenue account 8000.
void fill_kor(db::Executor& ex) {
  auto run = [&](const std::string& sql) {
    auto ok = ex.execute(sql);
    if (!ok) throw std::runtime_error(ok.error().text());
  };
  run("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('kor', '8000', 'Omzet', 'ProfitLoss'), ('kor', '4000', 'Kosten', 'ProfitLoss'), "
      "('kor', '1300', 'Debiteuren', 'Balance'), ('kor', '1600', 'Crediteuren', 'Balance'), "
      "('kor', '1100', 'Bank', 'Balance')");
  const std::string upto =
      "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 200000) ";
  run(upto +
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
      "fiscal_year, date) SELECT 'kor', v, 'VK', 'boeking', v % 12 + 1, 2024, '2024-01-01' "
      "FROM n");
  run(upto +
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
      "effective_date, description, amount, debit_credit) SELECT 'kor', v, l.nr, l.account, "
      "'2024-01-01', 'regel', printf('%d.%02d', v % 700, v % 100), l.side FROM n, (SELECT 1 AS "
      "nr, '8000' AS account, 'Credit' AS side UNION ALL SELECT 2, '1300', 'Debit' UNION ALL "
      "SELECT 3, '4000', 'Debit' UNION ALL SELECT 4, '1600', 'Credit' UNION ALL SELECT 5, "
      "'1100', 'Debit') l");
}

// Company marge: 100 000 goods bought and sold in 2024.
void fill_margin(db::Executor& ex) {
  auto ok = ex.execute(
      "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 100000) "
      "INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, "
      "sale_date, sale_price, status) SELECT printf('g%06d', v), 'marge', 'Artikel ' || v, "
      "printf('2024-%02d-01', v % 12 + 1), printf('%d.%02d', v % 900, v % 100), "
      "printf('2024-%02d-%02d', v % 12 + 1, v % 28 + 1), printf('%d.%02d', v % 900 + 50, "
      "v % 100), 'sold' FROM n");
  if (!ok) throw std::runtime_error(ok.error().text());
}

struct Company {
  testing::TestServer server;
  testing::Caller admin;
  Company() {
    server.add_company("acme", "Acme BV");
    server.add_company("kor", "Kor BV");
    server.add_company("marge", "Marge BV");
    admin = server.login(server.add_user("bench", "default", "Admin"));
    db::Pool pool = server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    fill(*tx);
    fill_kor(*tx);
    fill_margin(*tx);
    if (!tx->commit()) throw std::runtime_error("cannot fill the company");
    if (!pool.execute("ANALYZE")) throw std::runtime_error("cannot analyse");
  }
};

Company& company() {
  static Company* c = new Company;
  return *c;
}

// One route against one plain statement; counters in milliseconds and their ratio.
void compare(benchmark::State& state, const std::string& target, const char* plain_sql) {
  Company& c = company();
  sqlite3* db = nullptr;
  bench::analyze(c.server.pool());
  check(sqlite3_open_v2(c.server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  bench::same_settings_as(c.server.pool(), db);
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, plain_sql, -1, &stmt, nullptr), db, "prepare");
  testing::RawClient conn(c.server.port());
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                              c.admin.session_id + "\r\n\r\n";
  Clock::duration route{}, base{};
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = conn.request(request);
    auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the route failed: " + r.body).c_str());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
      benchmark::DoNotOptimize(sqlite3_column_double(stmt, sqlite3_column_count(stmt) - 1));
    check(rc, db, "step");
    sqlite3_reset(stmt);
    auto e = Clock::now();
    route += b - a;
    base += e - b;
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = seconds(route) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["route_to_plain_time"] = seconds(route) / seconds(base);
}

// Quarter 1 through the built-in mapping: the same accounts, settlement test and joins.
void BM_Worksheet(benchmark::State& state) {
  compare(state,
          "/api/v1/vat/ob-worksheet?company_id=acme&fiscal_year=2024&from_period=1&to_period=3",
          "SELECT tl.account_id, tl.debit_credit, EXISTS (SELECT 1 FROM transaction_lines s "
          "WHERE s.company_id = tl.company_id AND s.transaction_id = tl.transaction_id AND "
          "s.account_id IN ('15690', '15620')) AS settlement, "
          "SUM(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL)) "
          "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND "
          "t.id = tl.transaction_id WHERE tl.company_id = 'acme' AND t.fiscal_year = 2024 AND "
          "t.period_number BETWEEN 1 AND 3 AND t.is_posted = 1 AND +tl.account_id IN ("
          "'80002', '80012', '80015', '80075', '80082', '80092', '15020', '80001', '80011', "
          "'15010', '80000', '80003', '80004', '80010', '15200', '15250', '15260', '15220', "
          "'15255', '15500', '15550', '15560', '15620', '15690') "
          "GROUP BY tl.account_id, tl.debit_credit, settlement");
}
BENCHMARK(BM_Worksheet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IcpListing(benchmark::State& state) {
  compare(state, "/api/v1/vat/icp?company_id=acme&year=2024&quarter=1",
          "SELECT tl.relation_id, r.name, r.tax_registration_country, r.tax_ident, "
          "tl.debit_credit, SUM(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL)) "
          "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND "
          "t.id = tl.transaction_id LEFT JOIN relations r ON r.company_id = tl.company_id AND "
          "r.id = tl.relation_id WHERE tl.company_id = 'acme' AND t.fiscal_year = 2024 AND "
          "t.is_posted = 1 AND t.period_number BETWEEN 1 AND 3 AND +tl.account_id IN ('80003') "
          "GROUP BY tl.relation_id, tl.debit_credit");
}
BENCHMARK(BM_IcpListing)->Unit(benchmark::kMillisecond)->Iterations(10);

// The KOR status of a year of 1 000 000 lines, a fifth of them on an 8-account, against the
// plain join that returns the same rows (on an analysed database the planner takes the
// accounts first for it).
void BM_KorStatus(benchmark::State& state) {
  compare(state, "/api/v1/kor/status?company_id=kor&year=2024",
          "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) "
          "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND "
          "t.id = tl.transaction_id JOIN ledger_accounts la ON la.company_id = tl.company_id AND "
          "la.id = tl.account_id WHERE tl.company_id = 'kor' AND t.fiscal_year = 2024 AND "
          "t.is_posted = 1 AND substr(la.id, 1, 1) = '8'");
}
BENCHMARK(BM_KorStatus)->Unit(benchmark::kMillisecond)->Iterations(5);

// The margin report of a year of 100 000 sold goods against the plain query returning the same
// rows.
void BM_MarginReport(benchmark::State& state) {
  compare(state, "/api/v1/margin/report?company_id=marge&fiscal_year=2024",
          "SELECT id, company_id, description, purchase_date, purchase_price, "
          "purchase_relation_id, purchase_transaction_id, sale_date, sale_price, "
          "sale_relation_id, sale_transaction_id, status, category, created_at FROM "
          "margin_goods WHERE company_id = 'marge' AND status = 'sold' AND sale_date >= "
          "'2024-01-01' AND sale_date <= '2024-12-31' ORDER BY sale_date");
}
BENCHMARK(BM_MarginReport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
