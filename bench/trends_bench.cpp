// The two-year comparison, the liquidity forecast and the tag batch on one seeded ledger: two
// fiscal years of 500 000 lines each (2023 and 2024, 200 accounts), 50 000 open invoices dated
// around today and 200 recurring templates. Each is measured beside a plain SQLite baseline in
// the same run:
//   comparison    reports::comparison against one GROUP BY over both years
//   forecast      reports::liquidity_forecast, and its open-item scan per 100 000 lines
//   tag batch     10 000 tags in one transaction against a plain INSERT OR REPLACE loop
// Every figure is the median of five warm runs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/service.h"
#include "companies/company_repository.h"
#include "core/date.h"
#include "db/pool.h"
#include "testing/temp_dir.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"
#include "reports/reports.h"
#include "reports/trend_repository.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

// Lines, not bookings: each booking has two, so a year takes 250 000 bookings.
constexpr int kLinesPerYear = 500'000;
constexpr int kOpenInvoices = 50'000;
constexpr int kTemplates = 200;
// Must not exceed the number of seeded bookings, since tag i goes on the booking with id i.
constexpr int kTags = 10'000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Calls f six times and drops the first, so f must be repeatable and reset whatever it counts. Of
// the five sorted times, index 5 / 2 = 2 is the middle one.
template <class F>
double median_ms(F f) {
  std::vector<double> runs;
  f();  // warm
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    f();
    runs.push_back(ms(Clock::now() - t0));
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied before it is freed and thrown.
    std::string text = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(text);
  }
}

// A prepared statement, finalized with its scope. Parameters are numbered from 1.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(s); }
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the result of cents_text
  // may be bound.
  void text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT); }
  void i64(int i, std::int64_t v) { sqlite3_bind_int64(s, i, v); }
  // For statements that return no rows: a row counts as an error here, so the SELECTs below call
  // sqlite3_step themselves. The reset readies the statement for its next run but keeps the bound
  // values, so a parameter that is not bound again repeats its last value.
  void step() {
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s)));
    sqlite3_reset(s);
  }
};

// Expects c >= 0: 5 becomes "0.05" and 125 becomes "1.25".
std::string cents_text(std::int64_t c) { return fmt::format("{}.{:02}", c / 100, c % 100); }

// Accounts 1000 ... 1990 (balance), 4000 ... 4590 (costs), 8000 ... 8390 (revenue).
std::vector<std::string> chart() {
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.push_back(std::to_string(1000 + 10 * i));
  for (int i = 0; i < 60; ++i) ids.push_back(std::to_string(4000 + 10 * i));
  for (int i = 0; i < 40; ++i) ids.push_back(std::to_string(8000 + 10 * i));
  return ids;
}

// Fills a database that already has its schema and the company 'default'. All rows go into one
// transaction, which spares a commit per booking.
void seed(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
  exec(db, "PRAGMA foreign_keys=ON; BEGIN");
  const auto ids = chart();
  {
    Stmt acc(db, "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                 "VALUES ('default', ?1, ?1, ?2)");
    for (const auto& id : ids) {
      acc.text(1, id);
      // Only the balance accounts, 1000 to 1990, start with a 1.
      acc.text(2, id[0] == '1' ? "Balance" : "ProfitLoss");
      acc.step();
    }
  }
  exec(db, "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
           "('default', 'VK', 'Verkoop', 'Sales')");
  Stmt tx(db, "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
              "fiscal_year, date, is_posted) VALUES ('default', ?1, 'VK', 'x', ?2, ?3, ?4, 1)");
  Stmt line(db, "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                "effective_date, description, amount, debit_credit, invoice_ref) VALUES "
                "('default', ?1, ?2, ?3, ?4, 'x', ?5, ?6, ?7)");
  // The fixed seed repeats the same draws on each run; only the dates counted back from today
  // move.
  std::mt19937_64 rng(20240101);
  std::int64_t next = 0;
  auto book = [&](int year, int period, const std::string& date, const std::string& debit,
                  const std::string& credit, std::int64_t cents, const char* ref) {
    tx.i64(1, ++next);
    tx.i64(2, period);
    tx.i64(3, year);
    tx.text(4, date);
    tx.step();
    for (int nr = 1; nr <= 2; ++nr) {
      line.i64(1, next);
      line.i64(2, nr);
      line.text(3, nr == 1 ? debit : credit);
      line.text(4, date);
      line.text(5, cents_text(cents));
      line.text(6, nr == 1 ? "Debit" : "Credit");
      // Only the debit line carries the invoice reference. The explicit null is needed because the
      // binding of an earlier line would otherwise still be in place.
      if (ref && nr == 1) line.text(7, ref);
      else sqlite3_bind_null(line.s, 7);
      line.step();
    }
  };
  for (int year : {2023, 2024})
    for (int i = 0; i < kLinesPerYear / 2; ++i) {
      // Days stop at 28, so the date exists in every month. Amounts run from 0.01 to 5000.00.
      const int month = 1 + static_cast<int>(rng() % 12);
      const std::string date = fmt::format("{}-{:02}-{:02}", year, month, 1 + rng() % 28);
      book(year, month, date, ids[rng() % ids.size()], ids[rng() % ids.size()],
           1 + static_cast<std::int64_t>(rng() % 500'000), nullptr);
    }
  // Open invoices on 1300, dated over the last sixty days.
  const core::Date today = core::today_local();
  for (int i = 0; i < kOpenInvoices; ++i) {
    // The cast comes before the minus because rng() is unsigned and negating it directly would
    // wrap round. The result is 0 to 59 days back.
    const core::Date d = today.add_days(-static_cast<std::int64_t>(rng() % 60));
    const std::string ref = fmt::format("F{}", i);
    // Period and year follow the date, so early in a year some of the invoices fall in the
    // previous one.
    book(d.year(), static_cast<int>(d.month()), d.to_string(), "1300", "8000",
         1 + static_cast<std::int64_t>(rng() % 500'000), ref.c_str());
  }
  {
    Stmt t(db, "INSERT INTO booking_templates (id, company_id, name, journal_id, lines, "
               "is_recurring, recurrence_interval, recurring_day, next_run_date) VALUES "
               "(?1, 'default', ?1, 'VK', ?2, 1, ?3, ?4, ?5)");
    for (int i = 0; i < kTemplates; ++i) {
      t.text(1, fmt::format("T{}", i));
      // Doubled braces are fmt's escape for the literal braces of the JSON. The first amount runs
      // from 1.00 to 2.99 and its side alternates from template to template.
      t.text(2, fmt::format(R"([{{"account_id":"1000","amount":"{}","debit_credit":"{}"}},)"
                            R"({{"account_id":"8000","amount":"1","debit_credit":"Credit"}}])",
                            cents_text(100 + i), i % 2 ? "Debit" : "Credit"));
      // Every third template is weekly: 67 of the 200, the other 133 monthly. Next run dates lie 0
      // to 39 days back.
      t.text(3, i % 3 == 0 ? "weekly" : "monthly");
      t.i64(4, 1 + i % 31);
      t.text(5, today.add_days(-(i % 40)).to_string());
      t.step();
    }
  }
  exec(db, "COMMIT");
  sqlite3_close(db);
}

// Does all its measuring once, before the benchmark loop, and reports through counters and printed
// lines. The order matters: schema, company, seed, then the measurements, with the tags last
// because they write to the ledger's database.
void BM_TrendsShowcase(benchmark::State& state) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "k.db").string();
  auto pool = db::Pool::connect("sqlite:" + path);
  if (!pool) throw std::runtime_error(pool.error().text());
  db::run_schema_scripts(*pool, db::schema_scripts());
  if (!companies::storage::ensure_company(*pool, "default", "Bench BV"))
    throw std::runtime_error("cannot create the company");
  seed(path);

  // The baselines use a plain connection to the same file, beside the pool, so both sides work on
  // the same data.
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);

  const reports::ComparisonQuery cq{"default", 2023, 2024};
  std::size_t compared = 0;
  const double comparison_ms = median_ms([&] {
    db::Pool p = *pool;
    auto r = reports::comparison(p, cq);
    if (!r) throw std::runtime_error("comparison failed");
    compared = r->lines.size();
  });
  const double plain_comparison_ms = median_ms([&] {
    // Prepared anew in each run, so its preparation counts in the baseline's time.
    Stmt s(raw,
           "SELECT tl.account_id, t.fiscal_year, "
           "SUM(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END), "
           "SUM(CASE WHEN tl.debit_credit = 'Credit' THEN COALESCE(tl.base_amount, tl.amount) END) "
           "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id "
           "AND t.id = tl.transaction_id WHERE tl.company_id = 'default' AND t.is_posted = 1 "
           "AND t.fiscal_year IN (2023, 2024) GROUP BY tl.account_id, t.fiscal_year");
    // SQLite works out rows as they are stepped, so the result is read to its end although nothing
    // is kept.
    while (sqlite3_step(s.s) == SQLITE_ROW) {
    }
  });

  const reports::ForecastQuery fq{"default", 12, 30};
  const double forecast_ms = median_ms([&] {
    db::Pool p = *pool;
    if (!reports::liquidity_forecast(p, fq)) throw std::runtime_error("forecast failed");
  });
  std::int64_t scanned = 0;
  const double scan_ms = median_ms([&] {
    db::Pool p = *pool;
    // Without this reset the count would add up over all six calls.
    scanned = 0;
    if (!reports::storage::each_open_item_line(p, "default", [&](const reports::storage::OpenItemLine&) {
          ++scanned;
          return true;
        }))
      throw std::runtime_error("scan failed");
  });
  // Counts every line in the ledger, not just the open items; the scan time is scaled by this
  // total.
  std::int64_t total_lines = 0;
  {
    Stmt s(raw, "SELECT COUNT(*) FROM transaction_lines");
    if (sqlite3_step(s.s) == SQLITE_ROW) total_lines = sqlite3_column_int64(s.s, 0);
  }

  // The tags: one dimension with one value, on the first line of the first 10 000 bookings.
  db::Pool p = *pool;
  auto dim = analysis::create_dimension(p, "default", {std::nullopt, "KP", "Kostenplaats", {}, {}, 0, true});
  if (!dim) throw std::runtime_error("dimension");
  auto val = analysis::create_value(
      p, "default", {std::nullopt, dim->id, "K1", "Eerste", {}, {}, {}, {}, {}, {}});
  if (!val) throw std::runtime_error("value");
  analysis::TagBatchPayload batch;
  for (int i = 1; i <= kTags; ++i) batch.tags.push_back({i, 1, dim->id, val->id});
  // The untimed first call already writes the tags, so the timed ones work on lines that are
  // tagged.
  const double batch_ms = median_ms([&] {
    if (!analysis::tag_lines_batch(*pool, "default", batch)) throw std::runtime_error("batch");
  });
  const double plain_batch_ms = median_ms([&] {
    // Takes the write lock at once and holds all 10 000 rows in one transaction, so the loop pays
    // for a single commit, as the batch does.
    exec(raw, "BEGIN IMMEDIATE");
    Stmt s(raw, "INSERT OR REPLACE INTO transaction_line_analysis (company_id, transaction_id, "
                "line_nr, dimension_id, value_id) VALUES ('default', ?1, 1, ?2, ?3)");
    for (int i = 1; i <= kTags; ++i) {
      s.i64(1, i);
      s.text(2, dim->id);
      s.text(3, val->id);
      s.step();
    }
    exec(raw, "COMMIT");
  });
  sqlite3_close(raw);

  // Left empty since the figures are already taken; the library still needs its loop run. The time
  // it prints for this benchmark says nothing, only the counters do.
  for (auto _ : state) {
  }
  state.counters["comparison_ms"] = comparison_ms;
  state.counters["plain_comparison_ms"] = plain_comparison_ms;
  // Above 1 means slower than plain SQLite: 300 ms against 200 ms gives 1.5.
  state.counters["comparison_ratio"] = comparison_ms / plain_comparison_ms;
  state.counters["forecast_ms"] = forecast_ms;
  // With 1 100 000 lines, a scan of 55 ms gives 5 ms per 100 000. The floor of 1 prevents a
  // division by zero if no line was counted.
  state.counters["open_item_scan_ms_per_100k_lines"] =
      scan_ms * 100'000.0 / static_cast<double>(std::max<std::int64_t>(1, total_lines));
  state.counters["tag_batch_ms"] = batch_ms;
  state.counters["plain_tag_loop_ms"] = plain_batch_ms;
  state.counters["tag_batch_ratio"] = batch_ms / plain_batch_ms;
  std::printf("comparison %.1f ms (%zu accounts) vs plain aggregate %.1f ms: %.2fx\n",
              comparison_ms, compared, plain_comparison_ms, comparison_ms / plain_comparison_ms);
  std::printf("forecast %.1f ms; open-item scan %.1f ms (%lld open-item rows of %lld lines): "
              "%.1f ms per 100 000 lines\n",
              forecast_ms, scan_ms, static_cast<long long>(scanned),
              static_cast<long long>(total_lines),
              scan_ms * 100'000.0 / static_cast<double>(std::max<std::int64_t>(1, total_lines)));
  std::printf("tag batch %.1f ms vs plain INSERT OR REPLACE loop %.1f ms: %.2fx\n", batch_ms,
              plain_batch_ms, batch_ms / plain_batch_ms);
}

}  // namespace

// One iteration is fixed so the library does not call the function again to settle on a count,
// which would seed the whole ledger each time.
BENCHMARK(BM_TrendsShowcase)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
