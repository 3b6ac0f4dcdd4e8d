// Bookings through the transaction repository against the same rows written with plain
// prepared SQLite statements, and one page of the booking list against one plain query. Both
// sides run in the same process and are timed interleaved, so the ratios hold on a busy
// machine. Files are WAL with synchronous FULL, as the pool opens them.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plain_writer.h"
#include "companies/company_repository.h"
#include "db/pool.h"
#include "testing/temp_dir.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"
#include "journal/transaction_repository.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using testing::TempDir;
using journal::DebitCredit;
using journal::Transaction;
using journal::TransactionLine;

// A database file with the full schema and company "acme", reachable through the pool.
db::Pool prepared_pool(const std::string& path) {
  // Opening the file and adding the company can each fail and end in an exception, so a returned
  // pool is ready to book on.
  auto pool = db::Pool::connect("sqlite:" + path);
  if (!pool) throw std::runtime_error(pool.error().text());
  db::run_schema_scripts(*pool, db::schema_scripts());
  if (!companies::storage::ensure_company(*pool, "acme", "Acme BV"))
    throw std::runtime_error("cannot create the company");
  // Moves the pool out of the local result wrapper, so the caller owns it.
  return std::move(*pool);
}

// A booking of 2 to 10 balanced lines.
Transaction make_booking(std::mt19937& rng) {
  // Only the number of lines comes from the generator; accounts, dates and texts are fixed. The
  // same seed therefore gives the same sequence of bookings.
  Transaction t;
  t.company_id = "acme";
  t.journal_id = "MEMO";
  t.description = "Verkoop factuur";
  t.period_number = 3;
  t.fiscal_year = 2024;
  t.date = *core::Date::from_ymd(2024, 3, 15);
  const int lines = std::uniform_int_distribution<int>(2, 10)(rng);
  for (int i = 1; i <= lines; ++i) {
    TransactionLine l;
    l.line_nr = i;
    l.account_id = i == lines ? "1300" : "8000";
    l.effective_date = t.date;
    l.description = "regel";
    // The last line balances the rest: with 4 lines there are three credits of 125.50 on 8000 and
    // one debit of 37650 cents, 376.50, on 1300.
    l.amount = i == lines ? *core::Decimal::from_scaled(12550 * (lines - 1), 2)
                          : *core::Decimal::from_scaled(12550, 2);
    l.debit_credit = i == lines ? DebitCredit::Debit : DebitCredit::Credit;
    t.lines.push_back(std::move(l));
  }
  return t;
}

using bench::check;
using bench::PlainWriter;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// `count` is bookings per side, not both together. With 1000 bookings in 2 s and 1 s the rates are
// 500 and 1000 per second and the ratio is 2, so above 1 the repository is the slower side.
void report(benchmark::State& state, double repo_s, double plain_s, double count) {
  state.counters["repo_per_s"] = count / repo_s;
  state.counters["plain_per_s"] = count / plain_s;
  state.counters["plain_to_repo_ratio"] = repo_s / plain_s;
  // The library divides this by its own time for the whole loop, both sides included, so its items
  // per second is the rate of neither side.
  state.SetItemsProcessed(static_cast<std::int64_t>(count));
}

// One writer: each iteration books one booking each way.
void BM_Booking(benchmark::State& state) {
  // Declared first and so destroyed last, after the pool and the writer that use files in it.
  TempDir dir;
  auto pool = prepared_pool(dir.file("repo.db"));
  { auto plain_pool = prepared_pool(dir.file("plain.db")); }
  PlainWriter plain(dir.file("plain.db"));
  std::mt19937 rng(42);
  Clock::duration repo{}, base{};
  for (auto _ : state) {
    // Built before the first clock reading, so generating it counts for neither side, and both
    // sides write the same booking.
    const auto t = make_booking(rng);
    auto a = Clock::now();
    auto n = journal::storage::insert_transaction(pool, t);
    auto b = Clock::now();
    if (!n) state.SkipWithError(n.error().text().c_str());
    plain.book(t);
    auto c = Clock::now();
    repo += b - a;
    base += c - b;
  }
  report(state, seconds(repo), seconds(base), static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Booking)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Five concurrent writers on one file, each way in turn; each writer books 20 per iteration.
void BM_BookingFiveWriters(benchmark::State& state) {
  constexpr int kWriters = 5, kEach = 20;
  TempDir dir;
  auto pool = prepared_pool(dir.file("repo.db"));
  { auto plain_pool = prepared_pool(dir.file("plain.db")); }
  std::vector<std::unique_ptr<PlainWriter>> plain;
  // One writer per thread, picked by index below, so no two threads share one; the repository side
  // shares a single pool instead.
  for (int i = 0; i < kWriters; ++i)
    plain.push_back(std::make_unique<PlainWriter>(dir.file("plain.db")));
  Clock::duration repo{}, base{};
  // Atomic because the writer threads count in it; the benchmark state is touched only from the
  // main thread, after the joins.
  std::atomic<int> failures{0};
  for (auto _ : state) {
    // Wall time from before the first thread starts until the last one is joined. It includes
    // thread start and building the bookings, which weigh on both sides alike. Each thread seeds
    // its generator with its own number, so both sides book the same sequences, and every
    // iteration repeats them.
    auto run = [&](auto&& writer) {
      std::vector<std::thread> threads;
      const auto start = Clock::now();
      for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
          std::mt19937 rng(static_cast<unsigned>(w));
          for (int k = 0; k < kEach; ++k) writer(w, make_booking(rng));
        });
      for (auto& t : threads) t.join();
      return Clock::now() - start;
    };
    repo += run([&](int, const Transaction& t) {
      if (!journal::storage::insert_transaction(pool, t)) ++failures;
    });
    base += run([&](int w, const Transaction& t) { plain[w]->book(t); });
  }
  if (failures) state.SkipWithError("a repository booking failed");
  // Each iteration books 5 x 20 = 100 per side.
  report(state, seconds(repo), seconds(base),
         static_cast<double>(state.iterations()) * kWriters * kEach);
}
// Real time, because the main thread mostly waits in join and its CPU time would say little about
// the work.
BENCHMARK(BM_BookingFiveWriters)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// A company with 100 000 bookings of 2 to 4 lines, written in one go.
class LargeCompany {
 public:
  LargeCompany() : pool_(prepared_pool(dir_.file("large.db"))) {
    // One transaction for the whole fill, so there is one commit instead of 100 000.
    auto tx = pool_.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    bench::fill_bookings(*tx, kBookings);
    (void)tx->execute(
        "INSERT INTO sequences (company_id, name, value) VALUES ('acme', 'transaction_id', ?1)",
        {kBookings});
    if (!tx->commit()) throw std::runtime_error("cannot fill the large company");
  }
  // The deepest page timed, 1000, ends at booking 50 000, so a total below that would leave it
  // short.
  static constexpr std::int64_t kBookings = 100'000;
  db::Pool& pool() { return pool_; }
  std::string path() const { return dir_.file("large.db"); }

 private:
  // Must stay above `pool_`: members are initialised in this order, and the pool's file lies in
  // this directory.
  TempDir dir_;
  db::Pool pool_;
};

// Filled on the first call only, then shared by both page arguments and by repeated calls of the
// benchmark function; a run that filters the list benchmark out never pays for it.
LargeCompany& large_company() {
  static LargeCompany company;
  return company;
}

// The same page as one plain query: the 50 bookings of the page joined with their lines.
std::size_t plain_page(sqlite3* db, sqlite3_stmt* stmt, std::int64_t offset) {
  sqlite3_bind_int64(stmt, 1, offset);
  std::size_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Every column is fetched as text, so the plain side also pays for reading the values and not
    // just for stepping.
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
      benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
    ++rows;
  }
  // The loop ends on completion and on an error alike, so the last code is checked.
  check(rc, db, "page");
  // Needed before the next call, since SQLite refuses to bind on a statement that is still being
  // stepped.
  sqlite3_reset(stmt);
  return rows;
}

// Three timed stretches share four clock readings per iteration: the repository's list, the plain
// page and the plain count. The page number must be at least 1, as the unsigned `page - 1` would
// wrap.
void BM_ListPage(benchmark::State& state) {
  auto& company = large_company();
  const auto page = static_cast<std::uint32_t>(state.range(0));
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(company.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  sqlite3_stmt* stmt = nullptr;
  // The limit sits in the inner query so that it counts bookings, not joined lines. The outer
  // ORDER BY is needed because a join promises no order.
  check(sqlite3_prepare_v2(
            db,
            "SELECT t.*, l.* FROM (SELECT * FROM transactions WHERE company_id = 'acme' ORDER BY "
            "id DESC LIMIT 50 OFFSET ?1) t JOIN transaction_lines l ON l.company_id = "
            "t.company_id AND l.transaction_id = t.id ORDER BY t.id DESC, l.line_nr",
            -1, &stmt, nullptr),
        db, "prepare");
  // The list also answers the total; the plain side's count, timed apart, shows what of the
  // difference that is.
  sqlite3_stmt* count = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'", -1,
                           &count, nullptr),
        db, "prepare");
  const db::ListParams params{.page = page, .per_page = 50};
  Clock::duration repo{}, base{}, counting{};
  for (auto _ : state) {
    auto a = Clock::now();
    auto result = journal::storage::list_transactions(company.pool(), "acme", {}, params);
    auto b = Clock::now();
    if (!result || result->items.size() != 50) state.SkipWithError("the page is not full");
    // Page 1 gives offset 0, page 1000 gives 49 950.
    benchmark::DoNotOptimize(plain_page(db, stmt, (page - 1) * 50));
    auto c = Clock::now();
    check(sqlite3_step(count), db, "count");
    benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
    sqlite3_reset(count);
    auto d = Clock::now();
    repo += b - a;
    base += c - b;
    counting += d - c;
  }
  sqlite3_finalize(count);
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["repo_ms"] = seconds(repo) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["plain_count_ms"] = seconds(counting) / n * 1e3;
  state.counters["plain_to_repo_ratio"] = seconds(repo) / seconds(base);
  // With 6 ms for the repository, 2 ms for the page and 1 ms for the count, the two ratios are 3
  // and 2.
  state.counters["plain_with_count_to_repo_ratio"] = seconds(repo) / seconds(base + counting);
}
// The first page skips nothing; page 1000 makes SQLite step past 49 950 bookings first.
BENCHMARK(BM_ListPage)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
