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

#include "audit/audit_log.h"
#include "companies/company_repository.h"
#include "db/pool.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"
#include "journal/booking_service.h"
#include "testing/server.h"
#include "testing/temp_dir.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using journal::DebitCredit;
using journal::Transaction;
using journal::TransactionLine;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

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
  return std::move(*pool);
}

// The baseline: one connection, prepared statements kept, one transaction per booking holding
// the number draw, the header, the lines and (for the API comparison) the audit row.
class PlainWriter {
 public:
  PlainWriter(const std::string& path, bool audit) : audit_(audit) {
    check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
          db_, "open");
    check(sqlite3_exec(db_,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA "
                       "foreign_keys=ON; PRAGMA busy_timeout=10000;",
                       nullptr, nullptr, nullptr),
          db_, "pragmas");
    prepare(&begin_, "BEGIN IMMEDIATE");
    prepare(&commit_, "COMMIT");
    prepare(&seq_,
            "INSERT INTO sequences (company_id, name, value) VALUES (?1, 'transaction_id', 1) "
            "ON CONFLICT(company_id, name) DO UPDATE SET value = value + 1 RETURNING value");
    prepare(&header_,
            "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
            "fiscal_year, date, currency, exchange_rate, reverses_id) VALUES (?1, ?2, ?3, ?4, "
            "?5, ?6, ?7, 'EUR', NULL, NULL)");
    prepare(&line_,
            "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
            "doc_ref, effective_date, description, amount, debit_credit, relation_id, "
            "invoice_ref, base_amount) VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?7, ?8, NULL, NULL, "
            "NULL)");
    prepare(&prev_, "SELECT row_hash FROM audit_log ORDER BY id DESC LIMIT 1");
    prepare(&audit_row_,
            "INSERT INTO audit_log (company_id, user_id, action, entity_type, entity_id, "
            "details, prev_hash, row_hash) VALUES ('acme', 'u', 'create', 'journals', ?1, "
            "'POST /api/v1/journals/book', ?2, ?3)");
  }
  ~PlainWriter() {
    for (auto* s : {begin_, commit_, seq_, header_, line_, prev_, audit_row_}) sqlite3_finalize(s);
    sqlite3_close_v2(db_);
  }

  void book(const Transaction& t) {
    run(begin_);
    bind_text(seq_, 1, t.company_id);
    check(sqlite3_step(seq_), db_, "sequence");
    const sqlite3_int64 number = sqlite3_column_int64(seq_, 0);
    sqlite3_reset(seq_);
    bind_text(header_, 1, t.company_id);
    sqlite3_bind_int64(header_, 2, number);
    bind_text(header_, 3, t.journal_id);
    bind_text(header_, 4, t.description);
    sqlite3_bind_int(header_, 5, t.period_number);
    sqlite3_bind_int(header_, 6, t.fiscal_year);
    bind_text(header_, 7, t.date.to_string());
    run(header_);
    for (const auto& l : t.lines) {
      bind_text(line_, 1, t.company_id);
      sqlite3_bind_int64(line_, 2, number);
      sqlite3_bind_int64(line_, 3, l.line_nr);
      bind_text(line_, 4, l.account_id);
      bind_text(line_, 5, l.effective_date.to_string());
      bind_text(line_, 6, l.description);
      bind_text(line_, 7, l.amount.to_string());
      bind_text(line_, 8, std::string(db::to_text(l.debit_credit)));
      run(line_);
    }
    if (audit_) {
      std::string prev;
      if (sqlite3_step(prev_) == SQLITE_ROW && sqlite3_column_text(prev_, 0))
        prev = reinterpret_cast<const char*>(sqlite3_column_text(prev_, 0));
      sqlite3_reset(prev_);
      bind_text(audit_row_, 1, std::to_string(number));
      bind_text(audit_row_, 2, prev);
      bind_text(audit_row_, 3,
                audit::compute_row_hash(prev, "acme", "u", "create", "journals",
                                        std::to_string(number), "POST /api/v1/journals/book",
                                        "2024-03-15 12:00:00"));
      run(audit_row_);
    }
    run(commit_);
  }

 private:
  void prepare(sqlite3_stmt** s, const char* sql) {
    check(sqlite3_prepare_v2(db_, sql, -1, s, nullptr), db_, sql);
  }
  void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void run(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    check(rc, db_, "step");
  }
  bool audit_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *begin_ = nullptr, *commit_ = nullptr, *seq_ = nullptr, *header_ = nullptr,
               *line_ = nullptr, *prev_ = nullptr, *audit_row_ = nullptr;
};

// The server under test: company acme and an administrator's session.
struct ApiFixture {
  testing::TestServer server;
  testing::Caller admin;
  ApiFixture() {
    server.add_company("acme", "Acme BV");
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

// The booking service alone (validation, period check, number, header and lines in one
// transaction) against the plain writer without an audit row.
void BM_ServiceBooking(benchmark::State& state) {
  testing::TempDir dir;
  journal::JournalService svc{prepared_pool((dir.path() / "svc.db").string())};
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
    for (std::int64_t id = 1; id <= 100'000; ++id) {
      const std::string date =
          core::Date::from_ymd(2024, 1, 1)->add_days(id % 366).to_string();
      (void)tx->execute(
          "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
          "fiscal_year, date) VALUES ('acme', ?1, 'MEMO', 'Boeking', 1, 2024, ?2)",
          {id, date});
      const int lines = 2 + static_cast<int>(id % 3);
      for (int nr = 1; nr <= lines; ++nr)
        (void)tx->execute(
            "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
            "effective_date, description, amount, debit_credit) VALUES ('acme', ?1, ?2, "
            "'8000', ?3, 'regel', '125.50', ?4)",
            {id, nr, date, nr == 1 ? "Debit" : "Credit"});
    }
    if (!tx->commit()) throw std::runtime_error("cannot fill the company");
    return f;
  }();
  const auto page = state.range(0);
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(api->server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
        db, "open");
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
