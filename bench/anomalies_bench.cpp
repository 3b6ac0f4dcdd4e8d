// The anomaly list of a company of 250 000 booking lines over five fiscal years (the first four
// with their quarters filed) through HTTP, against plain SQLite stepping through the list's line
// query; and the integrity check-now of a company of 1 000 000 lines through HTTP, against plain
// SQLite stepping through its debit_credit and amount. Timed in the same run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "core/date.h"
#include "route_compare.h"

namespace {

using namespace korvanta;
using bench::run;
using bench::upto;

constexpr int kAnomalyLines = 250'000;   // four lines a booking
constexpr int kIntegrityLines = 1'000'000;  // two lines a booking
const int kYear = core::to_local(core::now()).date.year();

// Company an: per booking a cost with VAT and a sale, for one of 200 relations, an invoice
// reference on every third; the fiscal year and period follow the number.
void fill_anomalies(db::Executor& ex) {
  const int bookings = kAnomalyLines / 4, per_year = bookings / 5, first = kYear - 4;
  run(ex,
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('an', '8000', 'Omzet', 'ProfitLoss'), ('an', '4000', 'Kosten', 'ProfitLoss'), "
      "('an', '1500', 'BTW te vorderen', 'Balance'), ('an', '1100', 'Bank', 'Balance')");
  run(ex, "INSERT INTO vat_codes (company_id, id, description, to_claim_account_id) VALUES "
          "('an', 'V21', 'Hoog', '1500')");
  run(ex, upto(200) + "INSERT INTO relations (company_id, id, name) SELECT 'an', 'R' || v, "
                      "'Relatie ' || v FROM n");
  run(ex, "WITH RECURSIVE y(v) AS (SELECT " + std::to_string(first) +
              " UNION ALL SELECT v + 1 FROM y WHERE v < " + std::to_string(kYear - 1) +
              "), q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < 4) INSERT INTO "
              "vat_return_status (company_id, fiscal_year, period_type, period_number) SELECT "
              "'an', y.v, 'quarter', q.n FROM y, q");
  const std::string year = std::to_string(first) + " + (v - 1) / " + std::to_string(per_year);
  run(ex, upto(bookings) +
              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
              "fiscal_year, date) SELECT 'an', v, 'MEMO', 'boeking ' || v, v % 12 + 1, " + year +
              ", printf('%d-%02d-%02d', " + year + ", v % 12 + 1, v % 28 + 1) FROM n");
  run(ex, upto(bookings) +
              "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
              "effective_date, description, amount, debit_credit, relation_id, invoice_ref) "
              "SELECT 'an', v, l.nr, l.account, '2020-01-01', 'regel', printf('%d.%02d', v % 900 "
              "+ l.nr, v % 100), l.side, 'R' || (v % 200), CASE WHEN v % 3 = 0 THEN 'F-' || v "
              "END FROM n, (SELECT 1 AS nr, '4000' AS account, 'Debit' AS side UNION ALL SELECT "
              "2, '1500', 'Debit' UNION ALL SELECT 3, '1100', 'Credit' UNION ALL SELECT 4, '8000', "
              "'Credit') l");
}

// Company ic: a debit and a credit line per booking.
void fill_integrity(db::Executor& ex) {
  const int bookings = kIntegrityLines / 2;
  run(ex, upto(bookings) +
              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
              "fiscal_year, date) SELECT 'ic', v, 'MEMO', 'boeking', 1, 2024, '2024-01-01' FROM n");
  run(ex, upto(bookings) +
              "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
              "effective_date, description, amount, debit_credit) SELECT 'ic', v, l.nr, "
              "l.account, '2024-01-01', 'regel', printf('%d.%02d', v % 900, v % 100), l.side "
              "FROM n, (SELECT 1 AS nr, '4000' AS account, 'Debit' AS side UNION ALL SELECT 2, "
              "'1100', 'Credit') l");
}

struct Companies {
  testing::TestServer server;
  testing::Caller admin;
  Companies() {
    server.add_company("an", "Afwijkingen BV");
    server.add_company("ic", "Integriteit BV");
    admin = server.login(server.add_user("bench", "default", "Admin"));
    db::Pool pool = server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    fill_anomalies(*tx);
    fill_integrity(*tx);
    if (!tx->commit()) throw std::runtime_error("cannot fill the companies");
    if (!pool.execute("ANALYZE")) throw std::runtime_error("cannot analyse");
  }
};

Companies& companies() {
  static Companies* c = new Companies;
  return *c;
}

// The route against plain SQLite stepping through its read and taking every column.
void compare(benchmark::State& state, const std::string& method, const std::string& target,
             const std::string& plain_sql) {
  Companies& c = companies();
  bench::compare_route(state, c.server, c.admin, method, target, plain_sql,
                       [](sqlite3_stmt* stmt) {
                         for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                           benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
                       });
}

void BM_AnomalyList(benchmark::State& state) {
  compare(state, "GET", "/api/v1/anomalies?company_id=an",
          "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, "
          "COALESCE(tl.base_amount, tl.amount) AS amount, t.date, t.description, t.journal_id, "
          "t.fiscal_year, t.period_number, la.account_type, la.description AS "
          "account_description, r.name AS relation_name FROM transaction_lines tl JOIN "
          "transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id LEFT JOIN "
          "ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id LEFT "
          "JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id WHERE "
          "tl.company_id = 'an' AND t.fiscal_year >= " +
              std::to_string(kYear - 4) +
              " AND t.reverses_id IS NULL AND t.id NOT IN ( SELECT reverses_id FROM "
              "transactions WHERE company_id = 'an' AND reverses_id IS NOT NULL)");
}
BENCHMARK(BM_AnomalyList)->Unit(benchmark::kMillisecond)->Iterations(5);

// Five runs stay well inside the limiter's twenty.
void BM_IntegrityCheckNow(benchmark::State& state) {
  compare(state, "POST", "/api/v1/integrity/check-now?company_id=ic",
          "SELECT debit_credit, amount FROM transaction_lines WHERE company_id = 'ic'");
}
BENCHMARK(BM_IntegrityCheckNow)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
