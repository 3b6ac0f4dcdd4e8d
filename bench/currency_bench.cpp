// The revaluation preview of a company with 50 000 open foreign-currency items (4 currencies,
// 200 000 lines) through the HTTP API, against the plain SQLite grouping query over the same
// lines plus the rate lookups, in the same run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "app/testing/server.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 50'000;
// The position in this list also picks the rate in fill and, as i % 4, the currency of item i.
constexpr const char* kCurrencies[] = {"USD", "GBP", "CHF", "JPY"};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Accepts DONE and ROW besides OK, so the same check serves opening, preparing and stepping.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Each item: an invoice in two debit lines, a part payment and a credit note, in its own
// booking in one of the four currencies; half of them receivables, half payables.
void fill(const db::Pool& pool) {
  // Everything goes into one transaction, and must throws on the first error, so a half-filled
  // company is never committed.
  auto tx = pool.begin_immediate();
  if (!tx) throw std::runtime_error("begin");
  auto must = [](auto r) {
    if (!r) throw std::runtime_error(r.error().text());
  };
  must(tx->execute(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1300', 'Debiteuren', 'Balance'), ('acme', '1600', 'Crediteuren', 'Balance')"));
  // Paired with kCurrencies by position. The rates are dated 2025-12-01, before the 2025-12-31
  // limit of the lookup in plain_preview, so each currency finds one.
  const char* rates[] = {"0.925926", "1.168907", "1.038853", "0.006231"};
  for (int c = 0; c < 4; ++c)
    must(tx->execute("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES "
                     "(?1, 'EUR', ?2, '2025-12-01')",
                     {kCurrencies[c], rates[c]}));
  for (int i = 0; i < kItems; ++i) {
    const std::int64_t id = i + 1;
    must(tx->execute("INSERT INTO transactions (company_id, id, journal_id, description, "
                     "period_number, fiscal_year, date, currency) VALUES ('acme', ?1, 'VERKOOP', "
                     "'Factuur', 6, 2025, '2025-06-15', ?2)",
                     {id, kCurrencies[i % 4]}));
    // Odd items are payables. As the currency follows i % 4, receivables are in USD or CHF and
    // payables in GBP or JPY.
    const bool payable = i % 2 == 1;
    const std::string account = payable ? "1600" : "1300";
    // The invoice reference is unique per item while 997 relations are shared, so grouping by
    // account, relation, reference and currency gives exactly one group per item.
    const std::string ref = "F" + std::to_string(i);
    const std::string relation = "R" + std::to_string(i % 997);
    const char* open_side = payable ? "Credit" : "Debit";
    const char* close_side = payable ? "Debit" : "Credit";
    // The open side adds up to 1250.50 and the closing side to 450.25, which leaves 800.25 open in
    // the currency. In base amounts that is 1125.45 less 405.20, or 720.25. Neither is zero, so
    // every item stays open.
    struct L {
      const char* side;
      const char* amount;
      const char* base;
    } lines[] = {{open_side, "1000.00", "900.00"}, {open_side, "250.50", "225.45"},
                 {close_side, "400.00", "360.00"}, {close_side, "50.25", "45.20"}};
    int nr = 0;
    for (const auto& l : lines)
      must(tx->execute("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                       "account_id, effective_date, description, amount, debit_credit, "
                       "relation_id, invoice_ref, base_amount) VALUES ('acme', ?1, ?2, ?3, "
                       "'2025-06-15', 'regel', ?4, ?5, ?6, ?7, ?8)",
                       {id, ++nr, account, l.amount, l.side, relation, ref, l.base}));
  }
  must(tx->commit());
}

// The grouping done by SQLite itself (as floating-point sums), and one rate lookup per currency.
std::size_t plain_preview(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  // Debits count positive and credits negative, and a line without a base amount falls back on its
  // own amount. The period condition takes all earlier years plus 2025 up to period 12, so the
  // bookings of period 6 are included.
  check(sqlite3_prepare_v2(
            db,
            "SELECT l.account_id, l.relation_id, l.invoice_ref, t.currency, "
            "SUM(CASE l.debit_credit WHEN 'Debit' THEN l.amount ELSE -l.amount END), "
            "SUM(CASE l.debit_credit WHEN 'Debit' THEN COALESCE(l.base_amount, l.amount) ELSE "
            "-COALESCE(l.base_amount, l.amount) END) FROM transaction_lines l JOIN transactions t "
            "ON t.company_id = l.company_id AND t.id = l.transaction_id JOIN ledger_accounts a ON "
            "a.company_id = l.company_id AND a.id = l.account_id WHERE l.company_id = 'acme' AND "
            "substr(l.account_id, 1, 2) IN ('13', '16') AND l.invoice_ref IS NOT NULL AND "
            "l.invoice_ref <> '' AND (t.fiscal_year < 2025 OR (t.fiscal_year = 2025 AND "
            "t.period_number <= 12)) AND t.currency <> 'EUR' GROUP BY 1, 2, 3, 4",
            -1, &s, nullptr),
        db, "prepare");
  std::size_t groups = 0;
  double sum = 0;
  // A step that fails also ends this loop. The group count then falls short, and the caller
  // notices by comparing it with kItems.
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++groups;
    sum += sqlite3_column_double(s, 4) + sqlite3_column_double(s, 5);
  }
  sqlite3_finalize(s);
  // Each currency gets its own prepare, step and finalize. The newest rate on or before the limit
  // comes first, so LIMIT 1 is enough.
  for (const char* c : kCurrencies) {
    check(sqlite3_prepare_v2(db,
                             "SELECT rate FROM exchange_rates WHERE from_currency = ?1 AND "
                             "to_currency = 'EUR' AND date <= '2025-12-31' ORDER BY date DESC "
                             "LIMIT 1",
                             -1, &s, nullptr),
          db, "prepare");
    // The codes are literals that live as long as the program, so SQLite needs no copy.
    sqlite3_bind_text(s, 1, c, -1, SQLITE_STATIC);
    check(sqlite3_step(s), db, "rate");
    sqlite3_finalize(s);
  }
  // Using the sum keeps the compiler from dropping the column reads that produce it.
  benchmark::DoNotOptimize(sum);
  return groups;
}

void BM_RevaluationPreview(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  const auto admin = server.login(server.add_user("bench", "acme", "Admin"));
  fill(server.pool());
  sqlite3* db = nullptr;
  // A second, read-only connection on the server's own file, so both sides read the same pages.
  check(sqlite3_open_v2(server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  // Built once outside the loop, so composing the request isn't timed. One connection then carries
  // it in every iteration.
  const std::string request =
      "GET /api/v1/currency/revalue/preview?company_id=acme&year=2025&period=12 HTTP/1.1\r\n"
      "host: 127.0.0.1\r\nx-session-id: " + admin.session_id + "\r\n\r\n";
  testing::RawClient conn(server.port());
  Clock::duration api_time{}, base{};
  for (auto _ : state) {
    const auto a = Clock::now();
    auto r = conn.request(request);
    const auto b = Clock::now();
    // The comma after the number makes the match exact; without it, 500000 would pass as well. The
    // text has to follow kItems.
    if (r.status != 200 || r.body.find("\"count\":50000,") == std::string::npos) {
      state.SkipWithError("the preview failed");
      break;
    }
    // The count proves that SQLite grouped the same number of items as the route reported.
    if (plain_preview(db) != kItems) {
      state.SkipWithError("the plain query found other items");
      break;
    }
    api_time += b - a;
    base += Clock::now() - b;
  }
  // sqlite3_close refuses while statements are open; plain_preview finalizes its own before it
  // returns.
  sqlite3_close(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["api_ms"] = seconds(api_time) * 1000 / n;
  state.counters["plain_ms"] = seconds(base) * 1000 / n;
  state.counters["api_to_plain"] = seconds(api_time) / seconds(base);
}
BENCHMARK(BM_RevaluationPreview)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
