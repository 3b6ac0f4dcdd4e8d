// A company of a million booking lines, built through the API as an office meets a large client
// (pack `algemeen`, 200 accounts, 2 000 relations of which 40 in Germany, VAT codes, four years of
// bookings of three to five lines through POST /journals/import-entries), and each heavy job on it
// timed against plain SQLite doing the same work on the same file in the same run:
//  - the year-end close of the first year (about a quarter of the lines) against plain SQLite
//    reading that year's lines once in the same order, with another user's booking sent every
//    100 ms all the while (its longest wait, and none may fail);
//  - the annual report's data against one grouped read of every account of its two years;
//  - the full export against every exported table as JSON through gzip -6;
//  - the XAF export, the accountant bundle, the action items and the open items by the server's
//    anonymous memory (RssAnon, sampled every 5 ms, on a fresh server for each);
//  - an account card's first page of 100 lines against the plain year-first count of its lines.
//
// KORVANTA_BENCH_SCALE_LINES sets the size (1 000 000 lines unless set). The books are built once
// per process; each repetition works on a fresh copy of them.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "exports/full_export.h"
#include "plain_writer.h"
#include "server_process.h"
#include "testing/temp_dir.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::check;
using bench::HeapSampler;
using bench::Server;

constexpr const char* kCompany = "groot";
constexpr const char* kOther = "ander";
constexpr int kFirstYear = 2023;
constexpr int kYears = 4;
constexpr int kRelations = 2'000;
constexpr int kGermanRelations = 40;
constexpr int kAccounts = 200;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::int64_t target_lines() {
  const char* env = std::getenv("KORVANTA_BENCH_SCALE_LINES");
  return env ? std::max<std::int64_t>(10'000, std::atoll(env)) : 1'000'000;
}

struct Books {
  std::unique_ptr<testing::TempDir> dir;
  std::string path;
  std::int64_t lines = 0, bookings = 0;
  std::string capital_account, debtor_account;
};

std::string amount_text(std::int64_t cents) {
  return fmt::format("{}.{:02}", cents / 100, cents % 100);
}

// Fills the company through the API: accounts, relations, VAT codes, the annual report's
// structure, and the bookings in pages of 200 entries.
Books build_books() {
  Books books;
  books.dir = std::make_unique<testing::TempDir>();
  books.path = (books.dir->path() / "scale.db").string();
  Server s(books.path);
  const std::string q = std::string("?company_id=") + kCompany;
  for (const char* id : {kCompany, kOther}) {
    s.call("POST", "/api/v1/companies", fmt::format(R"({{"id":"{}","name":"{} B.V."}})", id, id));
    s.call("POST", fmt::format("/api/v1/coa-templates/apply?company_id={}", id),
           fmt::format(R"({{"company_id":"{}","template_id":"algemeen"}})", id));
  }
  for (const auto& [id, rate, side, account] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"21uit", "21", "to_pay_account_id", "15010"},
           {"9uit", "9", "to_pay_account_id", "15020"},
           {"21in", "21", "to_claim_account_id", "15200"}})
    s.call("POST", "/api/v1/vat/codes" + q,
           fmt::format(R"({{"company_id":"{}","id":"{}","description":"BTW {}","rate":"{}","{}":"{}"}})",
                       kCompany, id, id, rate, side, account));

  // The pack's accounts, then cost accounts to 200.
  const std::string list = s.call("GET", "/api/v1/ledger" + q + "&per_page=1000");
  std::vector<std::string> balance, revenue, costs;
  for (std::size_t at = 0; (at = list.find("\"id\":\"", at)) != std::string::npos;) {
    at += 6;
    const std::string id = list.substr(at, list.find('"', at) - at);
    const auto type_at = list.find("\"account_type\":\"", at);
    const bool pl = list.compare(type_at + 16, 10, "ProfitLoss") == 0;
    (pl ? (id[0] == '8' ? revenue : costs) : balance).push_back(id);
  }
  for (int n = static_cast<int>(balance.size() + revenue.size() + costs.size()), i = 0;
       n < kAccounts; ++n, ++i) {
    const std::string id = std::to_string(46000 + i);
    s.call("POST", "/api/v1/ledger" + q,
           fmt::format(R"({{"company_id":"{}","id":"{}","description":"Kosten {}","account_type":"ProfitLoss"}})",
                       kCompany, id, i));
    costs.push_back(id);
  }
  books.debtor_account = "13000";
  books.capital_account = "20000";
  for (int r = 0; r < kRelations; ++r) {
    const bool german = r < kGermanRelations;
    s.call("POST", "/api/v1/relations" + q,
           fmt::format(R"({{"company_id":"{}","id":"R{}","name":"Relatie {}","tax_registration_country":"{}","tax_ident":{},"street_address":{{"street":"Straat {}","city":"Stad","postal_code":"1000 AA","country":"{}"}},"bank_accounts":[]}})",
                       kCompany, r, r, german ? "DE" : "NL",
                       german ? fmt::format("\"DE{:09}\"", 100000000 + r) : "null", r,
                       german ? "DE" : "NL"));
  }
  s.call("POST", "/api/v1/annual-report/apply-template" + q + "&legal_form=bv");
  s.call("POST", "/api/v1/annual-report/auto-assign-mappings" + q,
         fmt::format(R"({{"company_id":"{}"}})", kCompany));

  // Sales (debtor, revenue, VAT), purchases (two or three costs, VAT, creditor), payments of
  // sales (bank, debtor) and memorials of three to five lines, spread over the four years.
  std::mt19937_64 rng(20230101);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::int64_t want = target_lines();
  std::string page;
  int in_page = 0;
  const auto flush = [&] {
    if (in_page == 0) return;
    const std::string body = fmt::format(R"({{"company_id":"{}","entries":[{}]}})", kCompany, page);
    const std::string answer = s.call("POST", "/api/v1/journals/import-entries" + q, body);
    if (answer.find("\"status\":\"created\"") == std::string::npos)
      throw std::runtime_error("import refused: " + answer.substr(0, 400));
    page.clear();
    in_page = 0;
  };
  const auto line = [](std::string& out, const std::string& account, bool debit,
                       std::int64_t cents, const std::string& relation, const std::string& ref) {
    if (out.back() != '[') out += ',';
    out += fmt::format(R"({{"account_id":"{}","{}":"{}")", account, debit ? "debit" : "credit",
                       amount_text(cents));
    if (!relation.empty()) out += fmt::format(R"(,"relation_id":"{}")", relation);
    if (!ref.empty()) out += fmt::format(R"(,"invoice_ref":"{}")", ref);
    out += '}';
  };
  while (books.lines < want) {
    const int year = kFirstYear + static_cast<int>(books.bookings % kYears);
    const std::string date =
        core::Date::from_ymd(year, 1, 1)->add_days(pick(0, 364)).to_string();
    const int kind = pick(0, 9);
    const std::string relation = fmt::format("R{}", pick(0, kRelations - 1));
    const std::string ref = fmt::format("F{}", books.bookings + 1);
    std::string lines = "[";
    int n = 0;
    if (kind < 4) {  // a sale
      const std::int64_t net = pick(1'000, 500'000), vat = net * 21 / 100;
      line(lines, "13000", true, net + vat, relation, ref);
      line(lines, revenue[pick(0, static_cast<int>(revenue.size()) - 1)], false, net, "", "");
      line(lines, "15010", false, vat, "", "");
      n = 3;
    } else if (kind < 6) {  // a purchase over two or three cost accounts
      const int parts = pick(2, 3);
      std::int64_t total = 0;
      for (int i = 0; i < parts; ++i) {
        const std::int64_t c = pick(1'000, 200'000);
        total += c;
        line(lines, costs[pick(0, static_cast<int>(costs.size()) - 1)], true, c, "", "");
      }
      const std::int64_t vat = total * 21 / 100;
      line(lines, "15200", true, vat, "", "");
      line(lines, "16000", false, total + vat, relation, ref);
      n = parts + 2;
    } else if (kind < 8) {  // a payment of an earlier sale and its bank costs
      const std::int64_t c = pick(1'000, 500'000), fee = pick(10, 500);
      line(lines, "11000", true, c, "", "");
      line(lines, costs[0], true, fee, "", "");
      line(lines, "13000", false, c + fee, relation,
           fmt::format("F{}", std::max<std::int64_t>(1, books.bookings - pick(1, 400))));
      n = 3;
    } else {  // a memorial of three to five lines
      const int parts = pick(2, 4);
      std::int64_t total = 0;
      for (int i = 0; i < parts; ++i) {
        const std::int64_t c = pick(100, 99'999);
        total += c;
        line(lines, costs[pick(0, static_cast<int>(costs.size()) - 1)], true, c, "", "");
      }
      line(lines, balance[pick(0, static_cast<int>(balance.size()) - 1)], false, total, "", "");
      n = parts + 1;
    }
    lines += ']';
    if (in_page > 0) page += ',';
    page += fmt::format(R"({{"date":"{}","description":"Boeking {}","lines":{}}})", date,
                        books.bookings + 1, lines);
    books.lines += n;
    ++books.bookings;
    if (++in_page == 200) flush();
  }
  flush();
  return books;
}

sqlite3* open_plain(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, flags, nullptr), db, "open");
  sqlite3_busy_timeout(db, 60'000);
  return db;
}

// The one integer a plain statement answers.
std::int64_t scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, sql.c_str());
  check(sqlite3_step(s), db, sql.c_str());
  const std::int64_t v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return v;
}

double build_seconds = 0;

// The books once per process: built through the API, or, where KORVANTA_BENCH_SCALE_BOOKS names
// a file, taken from it (and that file written after a build when it does not exist yet), so
// that runs of several builds of the server measure the same books.
const Books& books() {
  static const Books built = [] {
    const char* kept = std::getenv("KORVANTA_BENCH_SCALE_BOOKS");
    const auto a = Clock::now();
    Books b;
    if (kept && std::filesystem::exists(kept)) {
      b.dir = std::make_unique<testing::TempDir>();
      b.path = (b.dir->path() / "scale.db").string();
      std::filesystem::copy_file(kept, b.path);
      sqlite3* db = open_plain(b.path, SQLITE_OPEN_READONLY);
      b.lines = scalar(db, fmt::format("SELECT COUNT(*) FROM transaction_lines WHERE company_id = '{}'", kCompany));
      b.bookings = scalar(db, fmt::format("SELECT COUNT(*) FROM transactions WHERE company_id = '{}'", kCompany));
      sqlite3_close_v2(db);
      b.capital_account = "20000";
      b.debtor_account = "13000";
    } else {
      b = build_books();
      if (kept) std::filesystem::copy_file(b.path, kept);
    }
    build_seconds = ms(Clock::now() - a) / 1000.0;
    return b;
  }();
  return built;
}

// A fresh copy of the built books for one repetition, on the disk before the server starts: a
// copy still being written out would hold up the first commit's flush, and charge the job timed
// with the copy.
std::string copy_of_books(const testing::TempDir& dir) {
  const std::string path = (dir.path() / "run.db").string();
  std::filesystem::copy_file(books().path, path, std::filesystem::copy_options::overwrite_existing);
  const int fd = ::open(path.c_str(), O_RDONLY);
  const bool flushed = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!flushed) throw std::runtime_error("cannot flush the copy of the books");
  return path;
}


// Steps through a statement, reading every column; the rows read.
std::int64_t step_all(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, sql.c_str());
  std::int64_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < sqlite3_column_count(s); ++i)
      benchmark::DoNotOptimize(sqlite3_column_bytes(s, i));
  }
  check(rc, db, "step");
  sqlite3_finalize(s);
  return rows;
}

// Another user's bookings of the other company, one sent every 100 ms (or at once when the last
// took longer) until `finish`; each one's wait in ms, and how many the server did not store.
class OtherBookings {
 public:
  explicit OtherBookings(std::function<bool()> book) : book_(std::move(book)) {
    thread_ = std::thread([this] {
      for (auto next = Clock::now(); !stop_; next += std::chrono::milliseconds(100)) {
        std::this_thread::sleep_until(next);
        const auto a = Clock::now();
        bool stored = false;
        try {
          stored = book_();
        } catch (const std::exception&) {
          stored = false;
        }
        waits_.push_back(ms(Clock::now() - a));
        if (!stored) ++failed_;
        next = std::max(next, Clock::now() - std::chrono::milliseconds(100));
      }
    });
  }
  std::vector<double> finish() {
    stop_ = true;
    thread_.join();
    return waits_;
  }
  int failed() const { return failed_; }

 private:
  std::function<bool()> book_;
  std::atomic<bool> stop_{false};
  std::vector<double> waits_;
  int failed_ = 0;
  std::thread thread_;
};

// The close reads the year's posted lines once, its bookings first, then each one's lines, then
// each line's account; the plain baseline steps the same statement.
std::string close_year_read(int year) {
  return fmt::format(
      "SELECT t.id AS transaction_id, la.account_type, tl.account_id, tl.debit_credit, "
      "COALESCE(tl.base_amount, tl.amount) AS amount, la.account_type = 'Balance' AND "
      "(tl.account_id LIKE '130%' OR tl.account_id LIKE '160%') AND (tl.relation_id IS NOT NULL "
      "OR NULLIF(tl.invoice_ref, '') IS NOT NULL) AS open_item, tl.relation_id, "
      "NULLIF(tl.invoice_ref, '') AS invoice_ref FROM transactions t CROSS JOIN "
      "transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id CROSS "
      "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id WHERE "
      "t.company_id = '{}' AND t.fiscal_year = {} AND t.is_posted = 1 AND la.account_type IN "
      "('ProfitLoss', 'Balance')",
      kCompany, year);
}

struct CloseFigures {
  double api_ms = 0, plain_ms = 0, wait_ms = 0;
  std::size_t bookings = 0;
  int failed = 0;  // the other user's bookings the server did not store
  std::int64_t year_lines = 0;
};

// The close of the first year (with its opening), another user booking every 100 ms all the
// while; then the same year's lines read once by plain SQLite on another copy.
CloseFigures close_first_year(const testing::TempDir& dir) {
  CloseFigures f;
  {
    const std::string path = copy_of_books(dir);
    Server s(path);
    std::atomic<int> n{0};
    testing::RawClient other(s.port());
    other.set_receive_timeout(std::chrono::minutes(2));
    OtherBookings booker([&] {
      const int i = ++n;
      const std::string body = fmt::format(
          R"({{"company_id":"{}","id":0,"journal_id":"MEMO","description":"Memo {}","period_number":1,"fiscal_year":{},"date":"{}-01-{:02}","lines":[{{"line_nr":1,"account_id":"11000","effective_date":"{}-01-{:02}","description":"a","amount":"{}.00","debit_credit":"Debit"}},{{"line_nr":2,"account_id":"16000","effective_date":"{}-01-{:02}","description":"b","amount":"{}.00","debit_credit":"Credit"}}]}})",
          kOther, i, kFirstYear + kYears, kFirstYear + kYears, 1 + i % 28, kFirstYear + kYears,
          1 + i % 28, i, kFirstYear + kYears, 1 + i % 28, i);
      auto r = other.request(s.request_text(
          "POST", fmt::format("/api/v1/journals/book?company_id={}&force=true", kOther), body));
      return r.status == 200 || r.status == 201;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto a = Clock::now();
    s.call("POST", fmt::format("/api/v1/yearend/{}/close?company_id={}&capital_account_id={}",
                               kFirstYear, kCompany, books().capital_account));
    f.api_ms = ms(Clock::now() - a);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto waits = booker.finish();
    f.bookings = waits.size();
    f.failed = booker.failed();
    f.wait_ms = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
  }
  {
    const std::string path = copy_of_books(dir);
    { Server warm(path); }  // the server's own statistics, as the close plans with them
    sqlite3* db = open_plain(path, SQLITE_OPEN_READWRITE);
    const auto a = Clock::now();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    f.year_lines = step_all(db, close_year_read(kFirstYear));
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    f.plain_ms = ms(Clock::now() - a);
    sqlite3_close_v2(db);
  }
  return f;
}

void BM_YearEndCloseAtScale(benchmark::State& state) {
  const Books& b = books();
  testing::TempDir dir;
  CloseFigures close;
  for (auto _ : state) close = close_first_year(dir);
  auto& c = state.counters;
  c["lines"] = static_cast<double>(b.lines);
  c["year_lines"] = static_cast<double>(close.year_lines);
  c["close_ms"] = close.api_ms;
  c["close_plain_ms"] = close.plain_ms;
  c["close_to_plain"] = close.api_ms / close.plain_ms;
  c["other_booking_wait_ms"] = close.wait_ms;
  c["other_bookings_failed"] = close.failed;
  fmt::print(stderr,
             "\nYear-end close of {} ({} of {} lines)\n"
             "  close {:9.1f} ms   plain read once {:9.1f} ms   ratio {:.2f}\n"
             "  another user's booking every 100 ms: longest wait {:.1f} ms ({} sent, {} failed)\n",
             kFirstYear, close.year_lines, b.lines, close.api_ms, close.plain_ms,
             close.api_ms / close.plain_ms, close.wait_ms, close.bookings, close.failed);
}
BENCHMARK(BM_YearEndCloseAtScale)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);

// Every exported table of the company as JSON, through gzip -6; the time in ms.
double plain_full_export(const std::string& path) {
  sqlite3* db = open_plain(path, SQLITE_OPEN_READONLY);
  const auto a = Clock::now();
  std::uint64_t out_bytes = 0;
  for (auto table : exports::kFullExportTables) {
    std::vector<std::string> columns;
    bool per_company = false;
    {
      sqlite3_stmt* s = nullptr;
      const std::string sql = fmt::format("SELECT name, type FROM pragma_table_info('{}')", table);
      check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, "columns");
      while (sqlite3_step(s) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        if (type == "BLOB" || type == "blob") continue;
        per_company = per_company || name == "company_id";
        columns.push_back(fmt::format("'{0}', \"{0}\"", name));
      }
      sqlite3_finalize(s);
    }
    if (!per_company) continue;
    std::string args;
    for (const auto& c : columns) args += (args.empty() ? "" : ", ") + c;
    sqlite3_stmt* s = nullptr;
    const std::string sql =
        fmt::format("SELECT json_group_array(json_object({})) FROM \"{}\" WHERE company_id = '{}'",
                    args, table, kCompany);
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, "dump");
    if (sqlite3_step(s) == SQLITE_ROW) {
      const auto* text = static_cast<const Bytef*>(sqlite3_column_blob(s, 0));
      const auto size = static_cast<uLong>(sqlite3_column_bytes(s, 0));
      z_stream z{};
      deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
      std::vector<Bytef> buffer(1 << 20);
      z.next_in = const_cast<Bytef*>(text);
      z.avail_in = size;
      int rc;
      do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = deflate(&z, Z_FINISH);
        out_bytes += buffer.size() - z.avail_out;
      } while (rc == Z_OK);
      deflateEnd(&z);
    }
    sqlite3_finalize(s);
  }
  benchmark::DoNotOptimize(out_bytes);
  const double t = ms(Clock::now() - a);
  sqlite3_close_v2(db);
  return t;
}

// A plain statement's median time over five warm runs, in ms.
double plain_median(const std::string& path, const std::string& sql) {
  sqlite3* db = open_plain(path, SQLITE_OPEN_READONLY);
  std::vector<double> times;
  for (int i = 0; i < 6; ++i) {
    const auto a = Clock::now();
    step_all(db, sql);
    if (i > 0) times.push_back(ms(Clock::now() - a));
  }
  sqlite3_close_v2(db);
  return median(times);
}

double route_median(Server& s, const std::string& target) {
  std::vector<double> times;
  for (int i = 0; i < 6; ++i) {
    const auto a = Clock::now();
    s.call("GET", target);
    if (i > 0) times.push_back(ms(Clock::now() - a));
  }
  return median(times);
}

struct HeapJob {
  double ms = 0, heap_mib = 0;
};

// One GET on a fresh server, its answer read away, with the server's heap sampled meanwhile.
HeapJob on_fresh_server(const std::string& path, const std::string& target) {
  Server s(path);
  HeapSampler heap(s.pid());
  HeapJob job;
  job.ms = s.get_discarding(target);
  job.heap_mib = heap.finish();
  return job;
}

void BM_BooksAtScale(benchmark::State& state) {
  const Books& b = books();
  testing::TempDir dir;
  const int last = kFirstYear + kYears - 1;
  const std::string q = std::string("?company_id=") + kCompany;
  double report_ms = 0, report_plain_ms = 0, export_plain_ms = 0, card_ms = 0, card_plain_ms = 0;
  double kept_items_ms = 0;
  HeapJob full, xaf, bundle, items, open_items;
  for (auto _ : state) {
    const std::string path = copy_of_books(dir);
    {
      Server s(path);
      report_ms = route_median(s, fmt::format("/api/v1/annual-report/generate{}&fiscal_year={}", q, last));
      card_ms = route_median(s, fmt::format("/api/v1/ledger/entries{}&id={}&fiscal_year={}&page=1&per_page=100",
                                            q, b.debtor_account, last));
    }
    report_plain_ms = plain_median(
        path, fmt::format("SELECT tl.account_id, t.fiscal_year, tl.debit_credit, "
                          "SUM(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL)) FROM "
                          "transactions t CROSS JOIN transaction_lines tl ON tl.company_id = "
                          "t.company_id AND tl.transaction_id = t.id WHERE t.company_id = '{}' "
                          "AND t.fiscal_year IN ({}, {}) AND t.is_posted = 1 GROUP BY 1, 2, 3",
                          kCompany, last - 1, last));
    card_plain_ms = plain_median(
        path, fmt::format("SELECT COUNT(*) FROM transactions t CROSS JOIN transaction_lines tl ON "
                          "tl.company_id = t.company_id AND tl.transaction_id = t.id WHERE "
                          "t.company_id = '{}' AND t.fiscal_year = {} AND +tl.account_id = '{}'",
                          kCompany, last, b.debtor_account));
    full = on_fresh_server(path, "/api/v1/exports/full" + q);
    export_plain_ms = plain_full_export(path);
    xaf = on_fresh_server(path, fmt::format("/api/v1/xaf/export{}&year={}", q, last));
    bundle = on_fresh_server(path, fmt::format("/api/v1/exports/accountant{}&year={}", q, last));
    items = on_fresh_server(path, "/api/v1/action-items" + q);
    {
      Server s(path);
      s.call("GET", "/api/v1/action-items" + q);
      kept_items_ms = route_median(s, "/api/v1/action-items" + q);
    }
    open_items = on_fresh_server(path, "/api/v1/bank/open-items" + q + "&kind=debtor");
  }
  auto& c = state.counters;
  c["lines"] = static_cast<double>(b.lines);
  c["build_s"] = build_seconds;
  c["report_ms"] = report_ms;
  c["report_to_plain"] = report_ms / report_plain_ms;
  c["full_export_ms"] = full.ms;
  c["full_export_to_plain"] = full.ms / export_plain_ms;
  c["full_export_heap_MiB"] = full.heap_mib;
  c["xaf_ms"] = xaf.ms;
  c["xaf_heap_MiB"] = xaf.heap_mib;
  c["bundle_ms"] = bundle.ms;
  c["bundle_heap_MiB"] = bundle.heap_mib;
  c["action_items_first_ms"] = items.ms;
  c["action_items_heap_MiB"] = items.heap_mib;
  c["action_items_kept_s"] = kept_items_ms / 1000.0;
  c["open_items_ms"] = open_items.ms;
  c["open_items_heap_MiB"] = open_items.heap_mib;
  c["card_page_ms"] = card_ms;
  c["card_page_to_plain"] = card_ms / card_plain_ms;
  fmt::print(stderr,
             "\nBooks at scale: {} bookings, {} lines, {} years, built in {:.0f} s\n"
             "  annual report data    {:9.1f} ms   plain {:9.1f} ms   ratio {:.2f}\n"
             "  full export           {:9.1f} ms   plain {:9.1f} ms   ratio {:.2f}   heap {:.1f} MiB\n"
             "  XAF export            {:9.1f} ms   heap {:.1f} MiB\n"
             "  accountant bundle     {:9.1f} ms   heap {:.1f} MiB\n"
             "  action items, first   {:9.1f} ms   heap {:.1f} MiB; kept {:.1f} ms\n"
             "  open items            {:9.1f} ms   heap {:.1f} MiB\n"
             "  card page of 100      {:9.1f} ms   plain count {:.1f} ms   ratio {:.2f}\n",
             b.bookings, b.lines, kYears, build_seconds, report_ms, report_plain_ms,
             report_ms / report_plain_ms, full.ms, export_plain_ms, full.ms / export_plain_ms,
             full.heap_mib, xaf.ms, xaf.heap_mib, bundle.ms, bundle.heap_mib, items.ms,
             items.heap_mib, kept_items_ms, open_items.ms, open_items.heap_mib, card_ms,
             card_plain_ms, card_ms / card_plain_ms);
}
BENCHMARK(BM_BooksAtScale)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
