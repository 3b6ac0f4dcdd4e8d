// The export routes on one company of 100 000 bookings of four lines, 5 000 relations and 200
// stored documents of 500 KiB (100 MB, a tenth of the thousand-megabyte case to keep the run
// short): GET /exports/accountant and GET /exports/full through HTTP, each with its time and the
// process's peak RSS growth, against `zip -6` of the same bytes (the XAF file and the documents)
// and the plain SQL reads, in the same run; GET /exports/csv/relations at 100 000 relations
// against `sqlite3 -csv` of the same statement; the heap (RssAnon above the start, sampled
// every 5 ms, the answers read away unkept) of GET /exports/full, GET /exports/accountant and
// GET /xaf/export on companies of 10 000, 100 000 and 400 000 lines, which must not grow with
// the books (what SQLite sorts or caches for a read stays within the connection's cache size).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "app/testing/server.h"
#include "db/settings_store.h"
#include "discarding_client.h"
#include "process_memory.h"
#include "route_compare.h"
#include "testing/temp_dir.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::run;
using bench::seconds;
using bench::upto;
namespace fs = std::filesystem;

constexpr int kBookings = 100'000;
constexpr int kDocuments = 200;
constexpr std::size_t kDocumentBytes = 500 * 1024;

struct Fixture {
  testing::TestServer server;
  testing::TempDir dir;
  testing::Caller admin;
  fs::path docs;
  Fixture() {
    admin = server.login(server.add_user("bench", "default", "Admin"));
    db::Pool pool = server.pool();
    run(pool, upto(300) + "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                          "SELECT 'default', printf('%04d', v * 30), 'Rekening ' || v, 'Balance' "
                          "FROM n");
    run(pool, "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
              "('default', 'MEMO', 'Memoriaal', 'Memorial')");
    run(pool, upto(100'000) +
                  "INSERT INTO relations (company_id, id, name, tax_registration_country, "
                  "street_address_city) SELECT 'default', printf('R%06d', v), 'Relatie ' || v, "
                  "'NL', 'Utrecht' FROM n");
    run(pool, upto(kBookings) +
                  "INSERT INTO transactions (company_id, id, journal_id, description, "
                  "period_number, fiscal_year, date) SELECT 'default', v, 'MEMO', 'boeking', "
                  "v % 12 + 1, 2024, printf('2024-%02d-15', v % 12 + 1) FROM n");
    run(pool, upto(kBookings) +
                  "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                  "effective_date, description, amount, debit_credit) SELECT 'default', v, l.nr, "
                  "printf('%04d', ((v + l.nr) % 300) * 30), '2024-03-15', 'regel', "
                  "printf('%d.%02d', v % 900 + 1, v % 100), l.side FROM n, (SELECT 1 AS nr, "
                  "'Debit' AS side UNION ALL SELECT 2, 'Credit' UNION ALL SELECT 3, 'Debit' UNION "
                  "ALL SELECT 4, 'Credit') l");
    docs = fs::path(dir.path()) / "docs";
    fs::create_directories(docs / "default");
    (void)db::set_setting(pool, "default", "document_storage_path", docs.string());
    // Random bytes, as scanned receipts in a compressed format are to deflate.
    std::mt19937 random(42);
    std::string bytes(kDocumentBytes, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    for (int d = 1; d <= kDocuments; ++d) {
      const fs::path file = docs / "default" / ("doc" + std::to_string(d) + ".pdf");
      std::ofstream(file, std::ios::binary) << bytes;
      run(pool, "INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, "
                "size_bytes, storage_path) VALUES ('d" + std::to_string(d) + "', 'default', " +
                    std::to_string(d) + ", 'doc.pdf', 'application/pdf', " +
                    std::to_string(kDocumentBytes) + ", '" + file.string() + "')");
    }
  }
};
Fixture& fixture() {
  static Fixture f;
  return f;
}

std::size_t proc_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stoul(line.substr(std::string(field).size())) * 1024;
  return 0;
}

// One route call: time and peak RSS growth; the body is kept for the baseline.
double timed_get(Fixture& f, const std::string& target, std::string& body, std::size_t& growth) {
  testing::RawClient conn(f.server.port());
  conn.set_receive_timeout(std::chrono::minutes(5));
  const std::size_t before = proc_bytes("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";
  auto a = Clock::now();
  auto r = conn.request(bench::request("GET", target, f.admin));
  auto b = Clock::now();
  growth = std::max(growth, proc_bytes("VmHWM:") - std::min(before, proc_bytes("VmHWM:")));
  if (r.status != 200) throw std::runtime_error("route failed: " + r.body.substr(0, 300));
  body = std::move(r.body);
  return seconds(b - a);
}

// zip -6 of the XAF text and the document files, plus the plain reads, timed.
double baseline(Fixture& f, const std::string& xaf, bool full) {
  const fs::path work = fs::path(f.dir.path()) / "baseline";
  fs::remove_all(work);
  fs::create_directories(work);
  std::ofstream(work / "xaf.xml", std::ios::binary) << xaf;
  const std::string db = f.server.pool().path();
  auto a = Clock::now();
  const std::string reads =
      full ? "SELECT json_group_array(json_object('id', id, 'name', name)) FROM relations; "
             "SELECT json_group_array(json_object('id', transaction_id, 'a', amount)) FROM "
             "transaction_lines;"
           : "SELECT account_id, SUM(amount) FROM transaction_lines GROUP BY account_id;";
  const std::string cmd = "sqlite3 -readonly '" + db + "' \"" + reads + "\" > /dev/null && cd '" +
                          work.string() + "' && zip -q -6 -r out.zip xaf.xml '" +
                          (f.docs / "default").string() + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("baseline failed");
  return seconds(Clock::now() - a);
}

void BM_Accountant(benchmark::State& state) {
  auto& f = fixture();
  double route = 0, base = 0;
  std::size_t growth = 0, size = 0;
  for (auto _ : state) {
    std::string body;
    route += timed_get(f, "/api/v1/exports/accountant?year=2024", body, growth);
    size = body.size();
    std::string xaf;
    testing::RawClient conn(f.server.port());
    conn.set_receive_timeout(std::chrono::minutes(5));
    xaf = conn.request(bench::request("GET", "/api/v1/xaf/export?year=2024", f.admin)).body;
    base += baseline(f, xaf, false);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = route / n * 1e3;
  state.counters["zip6_and_reads_ms"] = base / n * 1e3;
  state.counters["route_to_plain_time"] = route / base;
  state.counters["zip_mb"] = static_cast<double>(size) / 1e6;
  state.counters["peak_rss_growth_mb"] = static_cast<double>(growth) / 1e6;
}
BENCHMARK(BM_Accountant)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Full(benchmark::State& state) {
  auto& f = fixture();
  double route = 0, base = 0;
  std::size_t growth = 0, size = 0;
  for (auto _ : state) {
    std::string body;
    route += timed_get(f, "/api/v1/exports/full", body, growth);
    size = body.size();
    base += baseline(f, "", true);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = route / n * 1e3;
  state.counters["zip6_and_reads_ms"] = base / n * 1e3;
  state.counters["route_to_plain_time"] = route / base;
  state.counters["zip_mb"] = static_cast<double>(size) / 1e6;
  state.counters["peak_rss_growth_mb"] = static_cast<double>(growth) / 1e6;
}
BENCHMARK(BM_Full)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CsvRelations(benchmark::State& state) {
  auto& f = fixture();
  double route = 0, base = 0;
  std::size_t growth = 0;
  for (auto _ : state) {
    std::string body;
    route += timed_get(f, "/api/v1/exports/csv/relations", body, growth);
    auto a = Clock::now();
    const std::string cmd =
        "sqlite3 -readonly -csv '" + f.server.pool().path() +
        "' \"SELECT id, name, contact, telephone, email, website, commerce_nr, "
        "tax_registration_country, tax_ident, street_address_street, street_address_postal_code, "
        "street_address_city, street_address_country FROM relations WHERE company_id = 'default' "
        "ORDER BY id\" > /dev/null";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sqlite3 failed");
    base += seconds(Clock::now() - a);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["route_ms"] = route / n * 1e3;
  state.counters["sqlite3_csv_ms"] = base / n * 1e3;
  state.counters["route_to_plain_time"] = route / base;
}
BENCHMARK(BM_CsvRelations)->Unit(benchmark::kMillisecond)->Iterations(3);

// A company of `lines` lines in bookings of four, with 2 000 relations, in the shared fixture's
// server; made once per size.
std::string heap_company(Fixture& f, int lines) {
  const std::string company = "heap" + std::to_string(lines);
  static std::set<std::string> made;
  if (made.insert(company).second) {
    f.server.add_company(company, "Heap BV");
    db::Pool pool = f.server.pool();
    const std::string c = "'" + company + "'";
    run(pool, upto(300) + "INSERT INTO ledger_accounts (company_id, id, description, "
                          "account_type) SELECT " + c + ", printf('%04d', v * 30), 'Rekening ' "
                          "|| v, CASE WHEN v < 120 THEN 'Balance' ELSE 'ProfitLoss' END FROM n");
    run(pool, "INSERT INTO journals (company_id, id, description, journal_type) VALUES (" + c +
                  ", 'MEMO', 'Memoriaal', 'Memorial'), (" + c + ", 'VK', 'Verkoop', 'Sales')");
    run(pool, upto(2'000) + "INSERT INTO relations (company_id, id, name, "
                            "tax_registration_country) SELECT " + c + ", printf('R%05d', v), "
                            "'Relatie ' || v, 'NL' FROM n");
    run(pool, upto(lines / 4) +
                  "INSERT INTO transactions (company_id, id, journal_id, description, "
                  "period_number, fiscal_year, date) SELECT " + c + ", v, CASE WHEN v % 2 THEN "
                  "'MEMO' ELSE 'VK' END, 'boeking ' || v, v % 12 + 1, 2024, "
                  "printf('2024-%02d-15', v % 12 + 1) FROM n");
    run(pool, upto(lines / 4) +
                  "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                  "effective_date, description, amount, debit_credit, relation_id) SELECT " + c +
                  ", v, l.nr, printf('%04d', ((v + l.nr) % 300) * 30), '2024-03-15', 'regel ' || "
                  "v, printf('%d.%02d', v % 900 + 1, v % 100), l.side, CASE WHEN l.nr = 1 THEN "
                  "printf('R%05d', v % 2000 + 1) END FROM n, (SELECT 1 AS nr, 'Debit' AS side "
                  "UNION ALL SELECT 2, 'Credit' UNION ALL SELECT 3, 'Debit' UNION ALL SELECT 4, "
                  "'Credit') l");
  }
  return company;
}

// The heap of one export above the heap before it, in MB, and its time.
std::pair<double, double> heap_of(Fixture& f, const std::string& target) {
  bench::AnonPeak heap;
  const auto a = Clock::now();
  // The connection closes after the answer, so that reading it away ends there.
  std::string request = bench::request("GET", target, f.admin);
  request.insert(request.size() - 2, "connection: close\r\n");
  const int status = bench::send_discarding(f.server.port(), request);
  const double took = seconds(Clock::now() - a);
  if (status != 200) throw std::runtime_error("export failed: " + target);
  return {static_cast<double>(heap.peak_above_start()) / 1e6, took};
}

void BM_ExportHeap(benchmark::State& state) {
  auto& f = fixture();
  const int lines = static_cast<int>(state.range(0));
  const std::string company = heap_company(f, lines);
  const std::string full = "/api/v1/exports/full?company_id=" + company;
  const std::string bundle = "/api/v1/exports/accountant?year=2024&company_id=" + company;
  const std::string xaf = "/api/v1/xaf/export?year=2024&company_id=" + company;
  for (auto _ : state) {
    const auto [full_mb, full_s] = heap_of(f, full);
    const auto [bundle_mb, bundle_s] = heap_of(f, bundle);
    const auto [xaf_mb, xaf_s] = heap_of(f, xaf);
    state.counters["full_heap_mb"] = full_mb;
    state.counters["bundle_heap_mb"] = bundle_mb;
    state.counters["xaf_heap_mb"] = xaf_mb;
    state.counters["full_ms"] = full_s * 1e3;
    state.counters["bundle_ms"] = bundle_s * 1e3;
    state.counters["xaf_ms"] = xaf_s * 1e3;
  }
}
BENCHMARK(BM_ExportHeap)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
