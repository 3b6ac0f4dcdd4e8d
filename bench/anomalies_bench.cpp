// The anomaly list of a company of 250 000 booking lines over five fiscal years (the first four
// with their quarters filed) through HTTP, against plain SQLite stepping through the list's line
// query; the integrity check-now of a company of 1 000 000 lines through HTTP, against plain
// SQLite stepping through its debit_credit and amount, timed in the same run; and the heap of
// the dashboard's anomaly count on the first call after a change, for a company of 1 000 000
// lines with no VAT quarter filed (every booking open).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "anomalies/anomalies.h"
#include "core/date.h"
#include "route_compare.h"
#include "server_process.h"

namespace {

using namespace korvanta;
using bench::run;
using bench::upto;

constexpr int kAnomalyLines = 250'000;   // four lines a booking
constexpr int kIntegrityLines = 1'000'000;  // two lines a booking
constexpr int kCountBookings = 238'096;     // 3-5 lines each, 1 000 003 lines in all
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

// Company gr, in the shape of a large client's books: 200 accounts, 2 000 relations, two VAT
// codes, four years, nothing filed. By the booking's number modulo 5: a sale (debtor with relation
// and invoice reference, revenue, VAT to pay), a purchase (three costs, VAT to claim, creditor
// with relation and reference), a payment of two earlier sales (bank, two debtor lines with
// their references, bank costs), and memorials of five and of four lines.
void fill_count_company(db::Executor& ex) {
  run(ex, upto(200) +
              "INSERT INTO ledger_accounts (company_id, id, description, account_type) SELECT "
              "'gr', a.id, a.description, a.type FROM (SELECT CASE WHEN v <= 5 THEN "
              "(SELECT c FROM (SELECT 1 AS k, '11000' AS c UNION ALL SELECT 2, '13000' UNION ALL "
              "SELECT 3, '16000' UNION ALL SELECT 4, '15010' UNION ALL SELECT 5, '15200') WHERE "
              "k = v) WHEN v <= 20 THEN printf('%d', 2000 + v - 6) WHEN v <= 30 THEN "
              "printf('80%02d', v - 21) ELSE printf('%d', 40000 + v - 31) END AS id, 'Rekening ' "
              "|| v AS description, CASE WHEN v <= 20 THEN 'Balance' ELSE 'ProfitLoss' END AS "
              "type FROM n) a");
  run(ex, "INSERT INTO vat_codes (company_id, id, description, to_pay_account_id, "
          "to_claim_account_id) VALUES ('gr', '21uit', 'BTW 21 uit', '15010', NULL), ('gr', "
          "'21in', 'BTW 21 in', NULL, '15200')");
  run(ex, upto(2000) + "INSERT INTO relations (company_id, id, name) SELECT 'gr', 'R' || (v - 1), "
                       "'Relatie ' || v FROM n");
  run(ex, upto(kCountBookings) +
              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
              "fiscal_year, date) SELECT 'gr', v, 'MEMO', 'Boeking ' || v, CAST(strftime('%m', d) "
              "AS INTEGER), y, d FROM (SELECT v, y, date(printf('%d-01-01', y), '+' || ((v * "
              "7919) % 365) || ' days') AS d FROM (SELECT v, " + std::to_string(kYear - 3) +
              " + v % 4 AS y FROM n))");
  // role per line: d debtor, r revenue, p VAT to pay, c cost, q VAT to claim, k creditor,
  // b bank, o debtor paid, m other balance account.
  run(ex, upto(kCountBookings) +
              ", t(k, nr, role) AS (VALUES (0, 1, 'd'), (0, 2, 'r'), (0, 3, 'p'), (1, 1, 'c'), "
              "(1, 2, 'c'), (1, 3, 'c'), (1, 4, 'q'), (1, 5, 'k'), (2, 1, 'b'), (2, 2, 'o'), (2, "
              "3, 'o'), (2, 4, 'c'), (3, 1, 'c'), (3, 2, 'c'), (3, 3, 'c'), (3, 4, 'c'), (3, 5, "
              "'m'), (4, 1, 'c'), (4, 2, 'c'), (4, 3, 'c'), (4, 4, 'm')) INSERT INTO "
              "transaction_lines (company_id, transaction_id, line_nr, account_id, "
              "effective_date, description, amount, debit_credit, relation_id, invoice_ref) "
              "SELECT 'gr', v, nr, CASE role WHEN 'd' THEN '13000' WHEN 'o' THEN '13000' WHEN "
              "'k' THEN '16000' WHEN 'b' THEN '11000' WHEN 'p' THEN '15010' WHEN 'q' THEN '15200' "
              "WHEN 'r' THEN printf('80%02d', (v / 5) % 10) WHEN 'm' THEN printf('%d', 2000 + v "
              "% 15) ELSE printf('%d', 40000 + (v * 7 + nr * 13) % 170) END, '2024-01-01', "
              "'regel', printf('%d.%02d', 10 + (v * 31 + nr * 17) % 5000, (v + nr) % 100), CASE "
              "WHEN role IN ('d', 'c', 'q', 'b') THEN 'Debit' ELSE 'Credit' END, CASE WHEN role "
              "IN ('d', 'k') THEN 'R' || ((v * 37) % 2000) WHEN role = 'o' THEN 'R' || ((v * "
              "53) % 2000) END, CASE role WHEN 'd' THEN 'F' || v WHEN 'k' THEN 'INK-' || v WHEN "
              "'o' THEN 'F' || max(5, v - 2 - 5 * (nr - 1 + (v / 5) % 80)) END FROM n JOIN t ON "
              "t.k = n.v % 5");
}

struct Companies {
  testing::TestServer server;
  testing::Caller admin;
  Companies() {
    server.add_company("an", "Afwijkingen BV");
    server.add_company("ic", "Integriteit BV");
    server.add_company("gr", "Groot BV");
    admin = server.login(server.add_user("bench", "default", "Admin"));
    db::Pool pool = server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    fill_anomalies(*tx);
    fill_integrity(*tx);
    fill_count_company(*tx);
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
              "transactions WHERE company_id = 'an' AND reverses_id IS NOT NULL) AND "
              "t.is_posted = 1 AND t.period_number <> 0 AND t.journal_id NOT IN (SELECT id FROM "
              "journals WHERE company_id = 'an' AND journal_type = 'Opening') AND t.id NOT IN "
              "(SELECT closing_transaction_id FROM closed_years WHERE company_id = 'an')");
}
BENCHMARK(BM_AnomalyList)->Unit(benchmark::kMillisecond)->Iterations(5);

// Five runs stay well inside the limiter's twenty.
void BM_IntegrityCheckNow(benchmark::State& state) {
  compare(state, "POST", "/api/v1/integrity/check-now?company_id=ic",
          "SELECT debit_credit, amount FROM transaction_lines WHERE company_id = 'ic'");
}
BENCHMARK(BM_IntegrityCheckNow)->Unit(benchmark::kMillisecond)->Iterations(5);

// The dashboard's count on the first call after a change, which scans every line of the last
// five years: the growth of this process's anonymous memory above what it held before the call
// (freed memory handed back first, so that the growth is the scan's own).
void BM_AnomalyCountAfterChange(benchmark::State& state) {
  Companies& c = companies();
  db::Pool pool = c.server.pool();
  double heap_mib = 0, total_s = 0;
  std::int64_t items = -1;
  for (auto _ : state) {
    state.PauseTiming();
    run(pool, "UPDATE transactions SET description = description WHERE company_id = 'gr' AND "
              "id = 1");
    malloc_trim(0);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    bench::HeapSampler heap(getpid());
    auto counted = anomalies::count_items(pool, "gr");
    heap_mib = std::max(heap_mib, heap.finish());
    total_s += bench::seconds(std::chrono::steady_clock::now() - start);
    if (!counted) throw std::runtime_error(counted.error().text());
    items = *counted;
  }
  state.counters["heap_MiB"] = heap_mib;
  state.counters["count_s"] = total_s / static_cast<double>(state.iterations());
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_AnomalyCountAfterChange)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
