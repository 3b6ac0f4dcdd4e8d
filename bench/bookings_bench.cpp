// Bookings through the HTTP API (POST /api/v1/journals/book with its duplicate search, approval
// gate and request-audit row, keep-alive connections, 1 and 8 clients) and through the booking
// service alone, each against the same rows written with plain prepared SQLite statements in one
// transaction per booking on a file of the same durability (WAL, synchronous FULL), timed in the
// same run. Then one page of 50 of the booking list route at 100 000 bookings against the plain
// count and page queries.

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
#include "statement_count.h"
#include "audit/audit_log.h"
#include "companies/company_repository.h"
#include "db/pool.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"
#include "db/statistics.h"
#include "journal/booking_service.h"
#include "app/testing/server.h"
#include "testing/temp_dir.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using journal::DebitCredit;
using journal::Transaction;
using journal::TransactionLine;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using bench::check;

// A booking of 2 to 10 balanced lines; `serial` makes its amounts its own, so that the
// duplicate search of the route finds nothing and the booking is stored.
Transaction make_booking(std::mt19937& rng, std::int64_t serial) {
  Transaction t;
  t.company_id = "acme";
  t.journal_id = "MEMO";
  t.description = "Verkoop factuur " + std::to_string(serial);
  t.fiscal_year = 2024;
  // Spread over the year, as a company's bookings are: the duplicate search looks at a week.
  t.date = core::Date::from_ymd(2024, 1, 1)->add_days(serial % 366);
  t.period_number = static_cast<std::uint8_t>(t.date.month());
  const int lines = std::uniform_int_distribution<int>(2, 10)(rng);
  const std::int64_t cents = 10000 + serial;
  for (int i = 1; i <= lines; ++i) {
    TransactionLine l;
    l.line_nr = i;
    l.account_id = i == lines ? "1300" : "8000";
    l.effective_date = t.date;
    l.description = "regel";
    l.amount = i == lines ? *core::Decimal::from_scaled(cents * (lines - 1), 2)
                          : *core::Decimal::from_scaled(cents, 2);
    l.debit_credit = i == lines ? DebitCredit::Debit : DebitCredit::Credit;
    t.lines.push_back(std::move(l));
  }
  return t;
}

std::string booking_body(const Transaction& t) {
  std::string lines;
  for (const auto& l : t.lines) {
    if (!lines.empty()) lines += ',';
    lines += "{\"line_nr\":" + std::to_string(l.line_nr) + ",\"account_id\":\"" + l.account_id +
             "\",\"doc_ref\":null,\"effective_date\":\"" + l.effective_date.to_string() +
             "\",\"description\":\"regel\",\"amount\":\"" + l.amount.to_string() +
             "\",\"debit_credit\":\"" + std::string(db::to_text(l.debit_credit)) +
             "\",\"relation_id\":null,\"invoice_ref\":null}";
  }
  return "{\"company_id\":\"acme\",\"id\":0,\"journal_id\":\"MEMO\",\"description\":\"" +
         t.description + "\",\"period_number\":" +
         std::to_string(t.period_number) + ",\"fiscal_year\":2024,\"date\":\"" +
         t.date.to_string() + "\",\"lines\":[" + lines + "]}";
}

db::Pool prepared_pool(const std::string& path) {
  auto pool = db::Pool::connect("sqlite:" + path);
  if (!pool) throw std::runtime_error(pool.error().text());
  db::run_schema_scripts(*pool, db::schema_scripts());
  if (!companies::storage::ensure_company(*pool, "acme", "Acme BV"))
    throw std::runtime_error("cannot create the company");
  // The accounts and the journal the bookings name: the service refuses any the company lacks.
  if (!pool->execute("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, "
                     "account_type) VALUES ('acme', '8000', 'Omzet', 'ProfitLoss'), ('acme', "
                     "'1300', 'Debiteuren', 'Balance')") ||
      !pool->execute("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                     "VALUES ('acme', 'MEMO', 'Memoriaal', 'Memorial')"))
    throw std::runtime_error("cannot create the chart");
  return std::move(*pool);
}

using bench::PlainWriter;

// The server under test: company acme and an administrator's session.
struct ApiFixture {
  testing::TestServer server;
  testing::Caller admin;
  ApiFixture() {
    server.add_company("acme", "Acme BV");
    // The two accounts and the journal the bookings use: a new company has no chart.
    server.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('acme', '8000', 'Omzet', 'ProfitLoss'), ('acme', '1300', 'Debiteuren', 'Balance')");
    server.exec(
        "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
        "('acme', 'MEMO', 'Memoriaal', 'Memorial')");
    admin = server.login(server.add_user("bench", "acme", "Admin"));
  }
  std::string post(const std::string& body) const {
    return "POST /api/v1/journals/book?company_id=acme HTTP/1.1\r\nhost: 127.0.0.1\r\n"
           "x-session-id: " + admin.session_id +
           "\r\ncontent-type: application/json\r\ncontent-length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
};

// `clients` keep-alive clients each post 25 bookings per iteration; the plain side runs the same
// bookings on as many connections.
void BM_ApiBooking(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  constexpr int kEach = 25;
  ApiFixture api;
  testing::TempDir dir;
  { auto p = prepared_pool((dir.path() / "plain.db").string()); }
  std::vector<std::unique_ptr<PlainWriter>> plain;
  for (int i = 0; i < clients; ++i)
    plain.push_back(std::make_unique<PlainWriter>((dir.path() / "plain.db").string(), true));
  std::vector<std::unique_ptr<testing::RawClient>> conns;
  for (int i = 0; i < clients; ++i)
    conns.push_back(std::make_unique<testing::RawClient>(api.server.port()));
  std::atomic<std::int64_t> serial{0};
  std::atomic<int> failures{0};
  Clock::duration api_time{}, base{};
  for (auto _ : state) {
    // The same bookings each way.
    std::vector<std::vector<Transaction>> work(clients);
    std::mt19937 rng(static_cast<unsigned>(serial.load()));
    for (auto& w : work)
      for (int k = 0; k < kEach; ++k) w.push_back(make_booking(rng, serial++));
    auto run = [&](auto&& one) {
      std::vector<std::thread> threads;
      const auto start = Clock::now();
      for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
          for (const auto& t : work[c]) one(c, t);
        });
      for (auto& t : threads) t.join();
      return Clock::now() - start;
    };
    api_time += run([&](int c, const Transaction& t) {
      auto r = conns[c]->request(api.post(booking_body(t)));
      if (r.status != 200 || r.body.find("\"created\"") == std::string::npos) ++failures;
    });
    // The request audit writes after the answer; its rows are part of the cost.
    const auto flush_start = Clock::now();
    audit::flush_deferred();
    api_time += Clock::now() - flush_start;
    base += run([&](int c, const Transaction& t) { plain[c]->book(t); });
  }
  if (failures) state.SkipWithError("a booking through the API failed");
  const double n = static_cast<double>(state.iterations()) * clients * kEach;
  state.counters["api_per_s"] = n / seconds(api_time);
  state.counters["plain_per_s"] = n / seconds(base);
  state.counters["api_to_plain"] = seconds(base) / seconds(api_time);
}
BENCHMARK(BM_ApiBooking)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The booking rate of a company that already holds 100 000 bookings (2 to 4 lines each) against
// that of an empty one, one keep-alive client each, in alternating rounds of 25 so that both
// see the same load. The filled company's statistics are refreshed once after the fill, as the
// server's start-up and daily refresh would have done while the bookings came in, and its
// write-ahead log is checkpointed.
void BM_ApiBookingFilledCompany(benchmark::State& state) {
  constexpr int kEach = 25;
  ApiFixture empty;
  ApiFixture filled;
  {
    db::Pool pool = filled.server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    bench::fill_bookings(*tx, 100'000);
    // The booking numbers go on after the filled ones.
    if (!tx->execute("INSERT OR REPLACE INTO sequences (company_id, name, value) VALUES "
                     "('acme', 'transaction_id', 100000)"))
      throw std::runtime_error("cannot set the booking number");
    if (!tx->commit()) throw std::runtime_error("cannot fill the company");
    if (!db::refresh_statistics(pool, db::kLedgerTables))
      throw std::runtime_error("cannot refresh the statistics");
    // The fill's pages go into the file now, not in a checkpoint during the timed bookings: a
    // company that grew over months has long had its log checkpointed.
    auto conn = pool.acquire();
    if (!conn || !conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"))
      throw std::runtime_error("cannot checkpoint the fill");
  }
  testing::RawClient to_empty(empty.server.port());
  testing::RawClient to_filled(filled.server.port());
  std::int64_t serial = 0;
  int failures = 0;
  Clock::duration empty_time{}, filled_time{};
  auto round = [&](const ApiFixture& api, testing::RawClient& conn, std::int64_t first) {
    std::mt19937 rng(static_cast<unsigned>(first));
    const auto start = Clock::now();
    for (int k = 0; k < kEach; ++k) {
      auto r = conn.request(api.post(booking_body(make_booking(rng, first + k))));
      if (r.status != 200 || r.body.find("\"created\"") == std::string::npos) ++failures;
    }
    audit::flush_deferred();
    return Clock::now() - start;
  };
  for (auto _ : state) {
    empty_time += round(empty, to_empty, serial);
    filled_time += round(filled, to_filled, serial);
    serial += kEach;
  }
  if (failures) state.SkipWithError("a booking through the API failed");
  const double n = static_cast<double>(state.iterations()) * kEach;
  state.counters["empty_per_s"] = n / seconds(empty_time);
  state.counters["filled_per_s"] = n / seconds(filled_time);
  state.counters["filled_to_empty"] = seconds(empty_time) / seconds(filled_time);
}
BENCHMARK(BM_ApiBookingFilledCompany)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// SQL statements per booking through the API (company acme, keep-alive, request-audit rows
// included), counted from the pool's statement log in a run of its own.
void BM_ApiBookingStatements(benchmark::State& state) {
  constexpr int kBookings = 50;
  ApiFixture api;
  testing::RawClient conn(api.server.port());
  std::mt19937 rng(7);
  std::int64_t serial = 0;
  double per_booking = -1;
  for (auto _ : state) {
    per_booking = bench::statements_per_item(
        [&] {
          bool ok = true;
          for (int i = 0; i < kBookings; ++i) {
            auto r = conn.request(api.post(booking_body(make_booking(rng, serial++))));
            ok = ok && r.status == 200;
          }
          audit::flush_deferred();
          return ok;
        },
        kBookings);
  }
  if (per_booking < 0) state.SkipWithError("a booking through the API failed");
  state.counters["statements_per_booking"] = per_booking;
}
BENCHMARK(BM_ApiBookingStatements)->Iterations(1)->Unit(benchmark::kMillisecond);

// The booking service alone (validation, period check, number, header and lines in one
// transaction) against the plain writer without an audit row.
void BM_ServiceBooking(benchmark::State& state) {
  testing::TempDir dir;
  db::Pool svc = prepared_pool((dir.path() / "svc.db").string());
  { auto p = prepared_pool((dir.path() / "plain.db").string()); }
  PlainWriter plain((dir.path() / "plain.db").string(), false);
  std::mt19937 rng(42);
  std::int64_t serial = 0;
  Clock::duration svc_time{}, base{};
  for (auto _ : state) {
    const auto t = make_booking(rng, serial++);
    auto a = Clock::now();
    auto id = journal::create_transaction(svc, t);
    auto b = Clock::now();
    if (!id) state.SkipWithError(id.error().text().c_str());
    plain.book(t);
    auto c = Clock::now();
    svc_time += b - a;
    base += c - b;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["service_per_s"] = n / seconds(svc_time);
  state.counters["plain_per_s"] = n / seconds(base);
  state.counters["service_to_plain"] = seconds(base) / seconds(svc_time);
}
BENCHMARK(BM_ServiceBooking)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// GET /api/v1/transactions (page of 50 with lines, total) at 100 000 bookings of 2 to 4 lines,
// against the plain count and page queries on a read connection.
void BM_ListRoute(benchmark::State& state) {
  static ApiFixture* api = [] {
    auto* f = new ApiFixture;
    db::Pool pool = f->server.pool();
    auto tx = pool.begin_immediate();
    if (!tx) throw std::runtime_error(tx.error().text());
    bench::fill_bookings(*tx, 100'000);
    if (!tx->commit()) throw std::runtime_error("cannot fill the company");
    bench::analyze(pool);
    return f;
  }();
  const auto page = state.range(0);
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(api->server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
        db, "open");
  bench::same_settings_as(api->server.pool(), db);
  sqlite3_stmt *count = nullptr, *rows = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'", -1,
                           &count, nullptr),
        db, "prepare");
  check(sqlite3_prepare_v2(
            db,
            "SELECT t.*, l.* FROM (SELECT * FROM transactions WHERE company_id = 'acme' ORDER BY "
            "id DESC LIMIT 50 OFFSET ?1) t JOIN transaction_lines l ON l.company_id = "
            "t.company_id AND l.transaction_id = t.id ORDER BY t.id DESC, l.line_nr",
            -1, &rows, nullptr),
        db, "prepare");
  testing::RawClient conn(api->server.port());
  const std::string request = "GET /api/v1/transactions?company_id=acme&page=" +
                              std::to_string(page) +
                              " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                              api->admin.session_id + "\r\n\r\n";
  Clock::duration route{}, base{};
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = conn.request(request);
    auto b = Clock::now();
    if (r.status != 200) state.SkipWithError("the list failed");
    check(sqlite3_step(count), db, "count");
    benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
    sqlite3_reset(count);
    sqlite3_bind_int64(rows, 1, (page - 1) * 50);
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(rows); ++c)
        benchmark::DoNotOptimize(sqlite3_column_text(rows, c));
    check(rc, db, "rows");
    sqlite3_reset(rows);
    auto c = Clock::now();
    route += b - a;
    base += c - b;
  }
  sqlite3_finalize(count);
  sqlite3_finalize(rows);
  sqlite3_close_v2(db);
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = seconds(route) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["route_to_plain_time"] = seconds(route) / seconds(base);
}
BENCHMARK(BM_ListRoute)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
