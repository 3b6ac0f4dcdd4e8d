// Documents through the HTTP API: uploads of a 1 MiB PDF (keep-alive, 1 and 8 clients) stored in
// the row and in files, against inserting the same bytes as plain SQLite blobs with the same
// durability (WAL, synchronous FULL, one commit each) in the same run; the download against
// reading the same blob directly; and the peak memory of 8 clients uploading 25 MiB each.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/server.h"
#include "audit/audit_log.h"
#include "testing/temp_dir.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
const std::string kBoundary = "bench-boundary";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

std::string pdf_of(std::size_t size) {
  std::string bytes = "%PDF-1.7\n";
  bytes.resize(size, 'p');
  return bytes;
}

struct Server {
  testing::TestServer server;
  testing::Caller admin;
  testing::TempDir files;
  explicit Server(bool file_mode) {
    server.add_company("acme", "Acme BV");
    admin = server.login(server.add_user("bench", "acme", "Admin"));
    if (file_mode) {
      server.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES "
                  "('acme', 'document_storage', 'filesystem'), "
                  "('acme', 'document_storage_path', ?1)",
                  {files.path().string()});
    }
  }
  std::string upload(const std::string& bytes) const {
    const std::string body = "--" + kBoundary +
                             "\r\ncontent-disposition: form-data; name=\"file\"; "
                             "filename=\"factuur.pdf\"\r\ncontent-type: application/pdf\r\n\r\n" +
                             bytes + "\r\n--" + kBoundary + "--\r\n";
    return "POST /api/v1/documents?company_id=acme HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
           admin.session_id + "\r\ncontent-type: multipart/form-data; boundary=" + kBoundary +
           "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
};

// Plain blob inserts on a connection of its own, one commit each.
class PlainBlobs {
 public:
  explicit PlainBlobs(const std::string& path) {
    check(sqlite3_open_v2(path.c_str(), &db_,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
          db_, "open");
    check(sqlite3_exec(db_,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA "
                       "busy_timeout=10000; CREATE TABLE IF NOT EXISTS blobs (id INTEGER PRIMARY "
                       "KEY, data BLOB NOT NULL)",
                       nullptr, nullptr, nullptr),
          db_, "schema");
    check(sqlite3_prepare_v2(db_, "INSERT INTO blobs (data) VALUES (?1)", -1, &insert_, nullptr),
          db_, "prepare");
  }
  ~PlainBlobs() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  void insert(const std::string& bytes) {
    sqlite3_reset(insert_);
    sqlite3_bind_blob64(insert_, 1, bytes.data(), bytes.size(), SQLITE_STATIC);
    check(sqlite3_step(insert_), db_, "insert");
  }
  // The whole blob of a row, read as an application would.
  std::string read(std::int64_t id) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db_, "SELECT data FROM blobs WHERE id = ?1", -1, &s, nullptr), db_,
          "prepare");
    sqlite3_bind_int64(s, 1, id);
    check(sqlite3_step(s), db_, "select");
    std::string out(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                    static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    sqlite3_finalize(s);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

// Arguments: clients, file mode (0 or 1).
void BM_Upload(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const bool file_mode = state.range(1) != 0;
  constexpr int kEach = 10;
  Server api(file_mode);
  testing::TempDir dir;
  const std::string pdf = pdf_of(kMiB);
  const std::string request = api.upload(pdf);
  std::vector<std::unique_ptr<PlainBlobs>> plain;
  for (int i = 0; i < clients; ++i)
    plain.push_back(std::make_unique<PlainBlobs>((dir.path() / "plain.db").string()));
  std::vector<std::unique_ptr<testing::RawClient>> conns;
  for (int i = 0; i < clients; ++i)
    conns.push_back(std::make_unique<testing::RawClient>(api.server.port()));
  std::atomic<int> failures{0};
  Clock::duration api_time{}, base{};
  for (auto _ : state) {
    auto run = [&](auto&& one) {
      std::vector<std::thread> threads;
      const auto start = Clock::now();
      for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
          for (int k = 0; k < kEach; ++k) one(c);
        });
      for (auto& t : threads) t.join();
      return Clock::now() - start;
    };
    api_time += run([&](int c) {
      if (conns[c]->request(request).status != 200) ++failures;
    });
    // The audit rows are part of an upload's cost.
    const auto flush_start = Clock::now();
    audit::flush_deferred();
    api_time += Clock::now() - flush_start;
    base += run([&](int c) { plain[c]->insert(pdf); });
  }
  if (failures) state.SkipWithError("an upload failed");
  const double n = static_cast<double>(state.iterations()) * clients * kEach;
  state.counters["api_per_s"] = n / seconds(api_time);
  state.counters["plain_per_s"] = n / seconds(base);
  state.counters["api_to_plain"] = seconds(base) / seconds(api_time);
}
BENCHMARK(BM_Upload)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// One 1 MiB document downloaded over a keep-alive connection against the same blob read
// directly. Argument: file mode (0 or 1).
void BM_Download(benchmark::State& state) {
  Server api(state.range(0) != 0);
  testing::TempDir dir;
  const std::string pdf = pdf_of(kMiB);
  testing::RawClient conn(api.server.port());
  auto up = conn.request(api.upload(pdf));
  const auto id_at = up.body.find("\"id\":\"");
  if (up.status != 200 || id_at == std::string::npos) {
    state.SkipWithError("the upload failed");
    return;
  }
  const std::string id = up.body.substr(id_at + 6, 36);
  const std::string get = "GET /api/v1/documents/download?company_id=acme&id=" + id +
                          " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " +
                          api.admin.session_id + "\r\n\r\n";
  PlainBlobs plain((dir.path() / "plain.db").string());
  plain.insert(pdf);
  Clock::duration api_time{}, base{};
  for (auto _ : state) {
    auto a = Clock::now();
    auto r = conn.request(get);
    auto b = Clock::now();
    if (r.body.size() != pdf.size()) state.SkipWithError("the download failed");
    benchmark::DoNotOptimize(plain.read(1));
    auto c = Clock::now();
    api_time += b - a;
    base += c - b;
  }
  const double mb = static_cast<double>(state.iterations()) * static_cast<double>(pdf.size()) / 1e6;
  state.counters["api_MB_per_s"] = mb / seconds(api_time);
  state.counters["direct_MB_per_s"] = mb / seconds(base);
  state.counters["api_to_direct"] = seconds(base) / seconds(api_time);
}
BENCHMARK(BM_Download)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The resident size of the process now.
double rss_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return static_cast<double>(pages_resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         static_cast<double>(kMiB);
}

// The highest resident size of the process, sampled every millisecond, while 8 clients upload
// 25 MiB each at once, less the size just before; the clients' own copies of their requests are
// made beforehand. Argument: file mode (0 or 1).
void BM_PeakMemory(benchmark::State& state) {
  constexpr int kClients = 8;
  Server api(state.range(0) != 0);
  const std::string request = api.upload(pdf_of(25 * kMiB));
  std::vector<std::string> copies(kClients, request);
  std::vector<std::unique_ptr<testing::RawClient>> conns;
  for (int i = 0; i < kClients; ++i)
    conns.push_back(std::make_unique<testing::RawClient>(api.server.port()));
  double before = 0, peak = 0;
  std::atomic<int> failures{0};
  for (auto _ : state) {
    before = rss_mib();
    std::atomic<bool> done{false};
    std::thread sampler([&] {
      while (!done) {
        peak = std::max(peak, rss_mib());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
      threads.emplace_back([&, c] {
        if (conns[c]->request(copies[c]).status != 200) ++failures;
      });
    for (auto& t : threads) t.join();
    audit::flush_deferred();
    done = true;
    sampler.join();
  }
  if (failures) state.SkipWithError("an upload failed");
  state.counters["rss_before_MiB"] = before;
  state.counters["rss_peak_MiB"] = peak;
  state.counters["growth_per_upload_MiB"] = (peak - before) / kClients;
}
BENCHMARK(BM_PeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
