// The audit-file routes on one company of 100 000 bookings of four lines, 5 000 relations with a
// bank account each and 300 accounts:
// - GET /xaf/export through HTTP against the plain reads it needs (one SELECT per table,
//   every row stepped), timed in the same run, of those books and of the same books with VAT
//   codes and a box mapping; the peak RSS of the export against the file's
//   size; the statements the export runs, counted from the query log;
// - POST /xaf/import into a new company of the export of a company of 75 000 bookings (the
//   100 000-booking file is past the 100 MiB upload limit), in lines per second, against the
//   same number of bookings and lines inserted with prepared statements in one transaction;
// - POST /xaf/peek of that file.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/testing/server.h"
#include "core/date.h"
#include "db/pool.h"
#include "db/pool_log.h"
#include "plain_writer.h"
#include "route_compare.h"
#include "testing/log_capture.h"
#include "xaf/export.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::check;
using bench::run;
using bench::seconds;
using bench::upto;

// Both default and btw get this many bookings. With the 75 000 of imp that makes 275 000 bookings
// and 1 100 000 lines before the first measurement.
constexpr int kBookings = 100'000;
// The SQL in fill repeats this number as a literal: it picks a line's relation with v % 5000 + 1.
// Change both together, or lines name relations that were not inserted or leave some unused.
constexpr int kRelations = 5'000;
// Also repeated as a literal, in the % 300 that spreads the lines over the accounts.
constexpr int kAccounts = 300;
// The upload limit is 100 MiB: the file imported back and peeked holds fewer bookings.
constexpr int kImportBookings = 75'000;
// Shared by form, which writes the delimiters, and upload, which names it in the header; the two
// have to agree or the body can't be split into parts.
const std::string kBoundary = "xaf-bench";

// Fills one company with generated books, all in fiscal year 2024, the year the exports ask for.
// Accounts, journals and relations go in before the rows that refer to them. Every value is
// computed from the row number v, so two companies with the same number of bookings get the same
// books.
void fill(db::Executor& ex, const std::string& company, int bookings) {
  // The statements below are written for company 'default'; this puts another company in its
  // place. The search resumes at at + 1 because for company default the replacement equals the
  // text found, and searching again from at would never end.
  auto in = [&](std::string sql) {
    for (auto at = sql.find("'default'"); at != std::string::npos; at = sql.find("'default'", at + 1))
      sql.replace(at, 9, "'" + company + "'");
    run(ex, sql);
  };
  // Ids are v * 30 in four digits: account 119 is 3570 and the last of type Balance, account 120
  // is 3600 and the first of type ProfitLoss.
  in(upto(kAccounts) +
              "INSERT INTO ledger_accounts (company_id, id, description, account_type) SELECT "
              "'default', printf('%04d', v * 30), 'Rekening ' || v, CASE WHEN v < 120 THEN "
              "'Balance' ELSE 'ProfitLoss' END FROM n");
  in("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
          "('default', 'MEMO', 'Memoriaal', 'Memorial'), ('default', 'VK', 'Verkoop', 'Sales')");
  in(upto(kRelations) +
              "INSERT INTO relations (company_id, id, name, tax_registration_country, "
              "street_address_street, street_address_city, street_address_postal_code) SELECT "
              "'default', printf('R%05d', v), 'Relatie ' || v, 'NL', 'Straat ' || v, 'Utrecht', "
              "'1234 AB' FROM n");
  in(upto(kRelations) +
              "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) SELECT "
              "'default', printf('R%05d', v), printf('NL%02dBANK%010d', v % 100, v) FROM n");
  // Odd bookings go to MEMO, even ones to VK, spread over twelve periods with a date in the
  // matching month. Booking 1234 has 1234 % 12 = 10, so it goes to VK in period 11, dated
  // 2024-11-15.
  in(upto(bookings) +
              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
              "fiscal_year, date) SELECT 'default', v, CASE WHEN v % 2 THEN 'MEMO' ELSE 'VK' END, "
              "'boeking ' || v, v % 12 + 1, 2024, printf('2024-%02d-15', v % 12 + 1) FROM n");
  in(upto(bookings) +
              "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
              "effective_date, description, amount, debit_credit, relation_id) SELECT "
              "'default', v, l.nr, printf('%04d', ((v + l.nr) % 300) * 30), '2024-03-15', "
              "'regel', printf('%d.%02d', v % 900 + 1, v % 100), l.side, CASE WHEN l.nr = 1 THEN "
              "printf('R%05d', v % 5000 + 1) END FROM n, (SELECT 1 AS nr, 'Debit' AS side UNION "
              "ALL SELECT 2, 'Credit' UNION ALL SELECT 3, 'Debit' UNION ALL SELECT 4, 'Credit') l");
  // The bookings above got explicit ids, so the sequence is set by hand. It takes kBookings for
  // each company, also for imp, whose ids stay below it.
  in("INSERT INTO sequences (company_id, name, value) VALUES ('default', 'transaction_id', "
          + std::to_string(kBookings) + ")");
}

// The server and its three filled companies, shared by all benchmarks here. Rows that one
// benchmark adds remain for the next.
struct Fixture {
  testing::TestServer* server = nullptr;
  testing::Caller admin;
  std::string file;  // the exported audit file
  std::string import_file;  // the export of company imp
  // The admin session is made for a user of default, and the same session also makes the requests
  // for the other companies.
  Fixture() {
    server = new testing::TestServer;
    admin = server->login(server->add_user("bench", "default", "Admin"));
    db::Pool pool = server->pool();
    fill(pool, "default", kBookings);
    server->add_company("imp", "Import BV");
    fill(pool, "imp", kImportBookings);
    // The same books with VAT: two codes on accounts the lines book on, and a box mapping of
    // a tenth of the profit-and-loss accounts, so that the export explains booked VAT and
    // names the boxes of the lines without it.
    server->add_company("btw", "BTW BV");
    fill(pool, "btw", kBookings);
    // Code laag has no account to claim on, so the case of a missing account is in the books too.
    run(pool, "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, "
              "to_claim_account_id) VALUES ('btw', 'hoog', 'BTW hoog', '21', '0030', '0060'), "
              "('btw', 'laag', 'BTW laag', '9', '0090', NULL)");
    // Takes every tenth account from number 130 to 300, so ids 3900 to 9000, all of type
    // ProfitLoss. Multiples of three go to r1e_revenue: v = 3 gives account 150, id 4500.
    run(pool, upto(18) + "INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) "
                         "SELECT 'btw', CASE WHEN v % 3 THEN 'r1a_revenue' ELSE 'r1e_revenue' "
                         "END, printf('%04d', (120 + v * 10) * 30) FROM n");
    // Maps the three accounts that the two VAT codes use.
    run(pool, "INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id) VALUES "
              "('btw', 'r1a_vat', '0030'), ('btw', 'r5b_vat', '0060'), ('btw', 'r1b_vat', '0090')");
  }
};
// Built on the first call. The benchmarks call it before their loop, so the filling doesn't count
// in a measured time.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The process's resident memory (VmRSS) or its high-water mark (VmHWM) in bytes.
std::size_t proc_kb(const char* field) {
  // The field is passed with its colon: std::stoul skips the blanks after it and stops at the
  // unit, but would throw on a colon. The kernel gives kB, so "VmRSS:  5120 kB" becomes 5 242 880
  // bytes.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stoul(line.substr(std::string(field).size())) * 1024;
  // A field that isn't found counts as 0.
  return 0;
}
// Writing 5 makes the kernel set VmHWM back to the current resident size. Without it the mark
// would still hold the peak of filling the fixture or of an earlier round. The temporary stream
// closes at the end of the statement, so the reset is done on return.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Wraps the data as the single part, named file, of a multipart body. The delimiter is the
// boundary with two dashes before it, and two more after it close the body.
std::string form(const std::string& data) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.xaf\""
         "\r\n\r\n" + data + "\r\n--" + kBoundary + "--\r\n";
}
std::string upload(const std::string& target, const std::string& body,
                   const testing::Caller& who) {
  // The content length counts the whole multipart body, delimiters included, not just the audit
  // file.
  return "POST " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " + who.session_id +
         "\r\ncontent-type: multipart/form-data; boundary=" + kBoundary +
         "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each round times one export over HTTP and then the plain reads. The statement count comes from
// one extra call after the loop, so that capturing the log doesn't weigh on the timed rounds.
void export_company(benchmark::State& state, const std::string& company) {
  auto& f = fixture();
  const auto& server = *f.server;
  sqlite3* db = nullptr;
  // A connection of its own, so the plain reads pass through neither the server nor its pool.
  check(sqlite3_open_v2(server.pool().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
  const std::string of = " WHERE company_id = '" + company + "'";
  // Lines are selected by company alone: all generated bookings lie in 2024, so no year condition
  // is needed to read the same lines as the export.
  const std::string plain[] = {
      "SELECT * FROM relations" + of + " ORDER BY id",
      "SELECT * FROM relation_bank_accounts" + of,
      "SELECT * FROM ledger_accounts" + of + " ORDER BY id",
      "SELECT * FROM vat_codes" + of,
      "SELECT * FROM ob_rubriek_mapping" + of,
      "SELECT * FROM fiscal_periods" + of + " AND fiscal_year = 2024",
      "SELECT * FROM journals" + of,
      "SELECT * FROM transactions" + of + " AND fiscal_year = 2024",
      "SELECT * FROM transaction_lines" + of};
  // Connected once, outside the loop, so the route time holds no connection set-up.
  testing::RawClient conn(server.port());
  conn.set_receive_timeout(std::chrono::minutes(5));
  const std::string req =
      bench::request("GET", "/api/v1/xaf/export?year=2024&company_id=" + company, f.admin);
  Clock::duration route{}, base{};
  std::size_t peak = 0, before = 0;
  for (auto _ : state) {
    // Taken before the request as the base for the growth. The response body is received in this
    // same process, so the client's copy counts in the peak as well.
    before = proc_kb("VmRSS:");
    reset_peak();
    auto a = Clock::now();
    auto r = conn.request(req);
    auto b = Clock::now();
    peak = std::max(peak, proc_kb("VmHWM:"));
    if (r.status != 200) state.SkipWithError(("the export failed: " + r.body.substr(0, 200)).c_str());
    // The move leaves r.body unspecified, which is why the next line takes the size from f.file
    // for this company and from r.body for the other.
    if (company == "default") f.file = std::move(r.body);
    const std::size_t file_size = company == "default" ? f.file.size() : r.body.size();
    state.counters["file_mb"] = static_cast<double>(file_size) / 1e6;
    for (const auto& sql : plain) {
      sqlite3_stmt* stmt = nullptr;
      check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db, "prepare");
      std::size_t bytes = 0;
      // Asking for the byte length of each column makes SQLite produce every value, numbers
      // converted to text included. The sum goes to DoNotOptimize so that the loop isn't dropped.
      while (sqlite3_step(stmt) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) bytes += sqlite3_column_bytes(stmt, c);
      benchmark::DoNotOptimize(bytes);
      sqlite3_finalize(stmt);
    }
    // The moment b closes the route time and opens that of the plain reads.
    base += Clock::now() - b;
    route += b - a;
  }
  sqlite3_close_v2(db);
  // The statements the export runs, from the query log of one call, and its time without HTTP.
  std::size_t statements = 0;
  {
    testing::LogCapture capture(db::kQueryLogTarget, spdlog::level::debug);
    db::Pool pool = server.pool();
    auto a = Clock::now();
    auto file = xaf::export_auditfile(pool, company, 2024, core::today_local());
    if (!file) state.SkipWithError("export_auditfile failed");
    // Each captured log event counts as one statement.
    statements = capture.events().size();
    state.counters["export_ms"] = seconds(Clock::now() - a) * 1e3;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = seconds(route) / n * 1e3;
  state.counters["plain_ms"] = seconds(base) / n * 1e3;
  state.counters["route_to_plain_time"] = seconds(route) / seconds(base);
  // The sizes are unsigned: without std::min, a peak below the starting size would wrap to a huge
  // number instead of giving 0. The peak is the highest of all rounds, the starting size that of
  // the last.
  state.counters["rss_growth_mb"] = static_cast<double>(peak - std::min(peak, before)) / 1e6;
  // file_mb is turned back into bytes; a result of 2 means that memory grew by twice the size of
  // the file.
  state.counters["rss_growth_to_file"] =
      static_cast<double>(peak - std::min(peak, before)) / (state.counters["file_mb"] * 1e6);
  state.counters["statements"] = static_cast<double>(statements);
}
void BM_Export(benchmark::State& state) { export_company(state, "default"); }
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_ExportWithVat(benchmark::State& state) { export_company(state, "btw"); }
BENCHMARK(BM_ExportWithVat)->Unit(benchmark::kMillisecond)->Iterations(3);

// The export of company imp, made once.
const std::string& import_file() {
  auto& f = fixture();
  // Empty means not made yet. A failed export throws before the assignment, so a later call tries
  // again.
  if (f.import_file.empty()) {
    testing::RawClient conn(f.server->port());
    conn.set_receive_timeout(std::chrono::minutes(5));
    auto r = conn.request(bench::request("GET", "/api/v1/xaf/export?company_id=imp&year=2024", f.admin));
    if (r.status != 200) throw std::runtime_error("the export of imp failed: " + r.body);
    f.import_file = std::move(r.body);
  }
  return f.import_file;
}

// Each round imports the file into one company and writes as many rows directly into another, in
// the same database.
void BM_ImportBack(benchmark::State& state) {
  auto& f = fixture();
  const std::string body = form(import_file());
  Clock::duration route{}, base{};
  int round = 0;
  for (auto _ : state) {
    testing::RawClient conn(f.server->port());
    conn.set_receive_timeout(std::chrono::minutes(5));
    // The first round uses back0 here and, as round has then gone up, plain1 below. Only the plain
    // company is added beforehand.
    const std::string company = "back" + std::to_string(round++);
    auto a = Clock::now();
    auto r = conn.request(upload("/api/v1/xaf/import?company_id=" + company, body, f.admin));
    auto b = Clock::now();
    if (r.status != 200) state.SkipWithError(("the import failed: " + r.body.substr(0, 300)).c_str());
    route += b - a;
    // The same lines and bookings with prepared statements in one transaction.
    sqlite3* db = nullptr;
    check(sqlite3_open(f.server->pool().path().c_str(), &db), db, "open");
    // Waits up to 30 seconds for a lock held by one of the server's connections instead of failing
    // at once.
    sqlite3_busy_timeout(db, 30'000);
    const std::string plain_company = "plain" + std::to_string(round);
    // Has to come before BEGIN IMMEDIATE: from there on this connection holds the write lock, and
    // the server couldn't insert the company.
    f.server->add_company(plain_company, "Plain");
    auto c = Clock::now();
    // Takes the write lock at the start. One transaction for all rows means one commit rather than
    // one per insert.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *tx = nullptr, *line = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO transactions (company_id, id, journal_id, description, "
                             "period_number, fiscal_year, date) VALUES (?1, ?2, 'MEMO', 'boeking', "
                             "1, 2024, '2024-01-15')",
                             -1, &tx, nullptr),
          db, "prepare");
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                             "account_id, effective_date, description, amount, debit_credit) "
                             "VALUES (?1, ?2, ?3, '1000', '2024-01-15', 'regel', '12.34', 'Debit')",
                             -1, &line, nullptr),
          db, "prepare");
    for (int t = 1; t <= kImportBookings; ++t) {
      sqlite3_bind_text(tx, 1, plain_company.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(tx, 2, t);
      check(sqlite3_step(tx), db, "insert");
      // A statement has to be reset after its step before new values can be bound to it.
      sqlite3_reset(tx);
      for (int l = 1; l <= 4; ++l) {
        sqlite3_bind_text(line, 1, plain_company.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(line, 2, t);
        sqlite3_bind_int(line, 3, l);
        check(sqlite3_step(line), db, "insert");
        sqlite3_reset(line);
      }
    }
    sqlite3_finalize(tx);
    sqlite3_finalize(line);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    // Includes preparing the statements and the commit, but not opening the database or adding the
    // company.
    base += Clock::now() - c;
    sqlite3_close_v2(db);
  }
  const double n = static_cast<double>(state.iterations());
  const double lines = 4.0 * kImportBookings;
  // Lines of all rounds over their total time: 300 000 lines in 6 seconds give 50 000 per second.
  state.counters["route_lines_per_s"] = lines * n / seconds(route);
  state.counters["plain_lines_per_s"] = lines * n / seconds(base);
  state.counters["route_to_plain_time"] = seconds(route) / seconds(base);
  state.counters["file_mb"] = static_cast<double>(import_file().size()) / 1e6;
}
// One round, as each leaves another 150 000 bookings in the shared database.
BENCHMARK(BM_ImportBack)->Unit(benchmark::kMillisecond)->Iterations(1);

// Only the benchmark's own clock is used here, so connecting and building the request count in the
// time.
void BM_Peek(benchmark::State& state) {
  auto& f = fixture();
  const std::string body = form(import_file());
  for (auto _ : state) {
    testing::RawClient conn(f.server->port());
    conn.set_receive_timeout(std::chrono::minutes(5));
    auto r = conn.request(upload("/api/v1/xaf/peek", body, f.admin));
    if (r.status != 200) state.SkipWithError(("the peek failed: " + r.body).c_str());
  }
  state.counters["file_mb"] = static_cast<double>(import_file().size()) / 1e6;
}
BENCHMARK(BM_Peek)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// Defines main, so it stands outside the unnamed namespace.
BENCHMARK_MAIN();
