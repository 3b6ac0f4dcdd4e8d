// Archive builds under the build share, on the server binary: one caller asks for 8 accountant
// bundles with their documents at once, of a company whose 80 bookings carry 80 MiB of documents
// stored in their rows, while two clients of the same server book through the API. Figures: how
// many bundles were built and how many refused (503) and how soon, the p99 of the bookings made
// during the builds beside the p99 of the same booking load alone, and the server's peak
// resident size above what it held idle just before (its high-water mark, reset then).
// Aims: two built, six refused at once; bookings' p99 within 2x of alone; peak at most 256 MB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "booking_load.h"
#include "db/pool.h"
#include "discarding_client.h"
#include "route_compare.h"
#include "server_process.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kDocuments = 80;
constexpr int kDocumentBytes = 1024 * 1024;
constexpr int kBundles = 8;
constexpr int kBookingClients = 2;

std::uint64_t server_status_kb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stoull(line.substr(std::string(field).size()));
  return 0;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void seed(const std::string& db_path) {
  auto pool = db::Pool::connect(db_path);
  if (!pool) throw std::runtime_error(pool.error().text());
  bench::run(*pool,
             "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('default', '8000', 'Omzet', 'ProfitLoss'), ('default', '1300', 'Debiteuren', "
             "'Balance')");
  bench::run(*pool,
             "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
             "('default', 'MEMO', 'Memoriaal', 'Memorial')");
  bench::run(*pool, bench::upto(kDocuments) +
                        "INSERT INTO transactions (company_id, id, journal_id, description, "
                        "period_number, fiscal_year, date) SELECT 'default', 900000 + v, 'MEMO', "
                        "'boeking', v % 12 + 1, 2024, printf('2024-%02d-15', v % 12 + 1) FROM n");
  bench::run(*pool, bench::upto(kDocuments) +
                        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                        "account_id, effective_date, description, amount, debit_credit) SELECT "
                        "'default', 900000 + v, l.nr, l.account, '2024-03-15', 'regel', '10.00', l.side "
                        "FROM n, (SELECT 1 AS nr, '8000' AS account, 'Credit' AS side UNION ALL "
                        "SELECT 2, '1300', 'Debit') l");
  // Random bytes, as scanned receipts in a compressed format are to deflate.
  bench::run(*pool, bench::upto(kDocuments) +
                        "INSERT INTO documents (id, company_id, transaction_id, filename, "
                        "mime_type, size_bytes, data) SELECT 'd' || v, 'default', 900000 + v, 'bon' || v "
                        "|| '.pdf', 'application/pdf', " +
                        std::to_string(kDocumentBytes) + ", randomblob(" +
                        std::to_string(kDocumentBytes) + ") FROM n");
  bench::run(*pool, "PRAGMA wal_checkpoint(TRUNCATE)");
}

void BM_EightBundlesOfOneCaller(benchmark::State& state) {
  testing::TempDir dir;
  const std::string db_path = (fs::path(dir.path()) / "bench.db").string();
  bench::Server server(db_path);
  seed(db_path);
  // Bookings of another year than the bundles', so that the bundles stay the same.
  bench::BookingLoad load(server.port(), kBookingClients, [&server](int client, std::int64_t n) {
    return server.request_text("POST", "/api/v1/journals/book?company_id=default",
                               bench::booking_body("default", 2025, client, n));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the clients are under way

  for (auto _ : state) {
    const double alone_p99 =
        load.measure([] { std::this_thread::sleep_for(std::chrono::seconds(3)); }).second;

    const pid_t pid = server.pid();
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    const std::uint64_t idle_kb = server_status_kb(pid, "VmRSS:");
    struct Answer {
      int status = 0;
      double ms = 0;
    };
    std::vector<Answer> answers(kBundles);
    double wall_ms = 0;
    bench::HeapSampler heap(pid);
    const double during_p99 = load.measure([&] {
      const auto start = Clock::now();
      std::vector<std::thread> askers;
      for (int i = 0; i < kBundles; ++i)
        askers.emplace_back([&, i] {
          const auto a = Clock::now();
          answers[i].status = bench::send_discarding(
              server.port(),
              server.request_text(
                  "GET",
                  "/api/v1/exports/accountant?company_id=default&year=2024&include_attachments=true",
                  "", true));
          answers[i].ms = ms(Clock::now() - a);
        });
      for (auto& t : askers) t.join();
      wall_ms = ms(Clock::now() - start);
    }).second;
    const std::uint64_t peak_kb = server_status_kb(pid, "VmHWM:");
    const double heap_mb = heap.finish();

    int built = 0, refused = 0, other = 0;
    double slowest_refusal_ms = 0, slowest_build_ms = 0;
    for (const auto& a : answers) {
      if (a.status == 200) {
        ++built;
        slowest_build_ms = std::max(slowest_build_ms, a.ms);
      } else if (a.status == 503) {
        ++refused;
        slowest_refusal_ms = std::max(slowest_refusal_ms, a.ms);
      } else {
        ++other;
      }
    }
    const double peak_mb = static_cast<double>(peak_kb - std::min(peak_kb, idle_kb)) / 1024.0;
    std::printf("8 bundles of %d MiB of documents, one caller: %d built (slowest %.0f ms), %d "
                "answered 503 (slowest %.1f ms), %d other; all answered in %.0f ms\n",
                kDocuments * kDocumentBytes / (1 << 20), built, slowest_build_ms, refused,
                slowest_refusal_ms, other, wall_ms);
    std::printf("others' booking p99: alone %.1f ms, during the bundles %.1f ms (%.2fx); peak "
                "RSS above idle %.1f MB (idle %.1f MB), of it heap %.1f MB\n",
                alone_p99, during_p99, during_p99 / std::max(alone_p99, 0.001), peak_mb,
                static_cast<double>(idle_kb) / 1024.0, heap_mb);
    state.counters["built"] = built;
    state.counters["refused_503"] = refused;
    state.counters["other_status"] = other;
    state.counters["slowest_refusal_ms"] = slowest_refusal_ms;
    state.counters["booking_p99_ms_alone"] = alone_p99;
    state.counters["booking_p99_ms_during"] = during_p99;
    state.counters["booking_p99_ratio"] = during_p99 / std::max(alone_p99, 0.001);
    state.counters["peak_rss_mb_above_idle"] = peak_mb;
    state.counters["peak_heap_mb_above_idle"] = heap_mb;
  }
  if (load.failures()) state.SkipWithError("a booking through the API failed");
}
BENCHMARK(BM_EightBundlesOfOneCaller)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
