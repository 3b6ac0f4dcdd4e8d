// Client portal: the booking list (a page of 50 at 100 000 bookings, first and a middle page)
// and the dashboard through the API, against the same statements run directly on SQLite in the
// same run; and the server's peak resident memory growth while it takes one upload of a 25 MiB
// part and one of 20 parts of 1 MiB, beside the size of the request.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/testing/server.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

// Pairs of benchmarks time an API route and then the SQL for the same data on one in-process
// server, and two upload cases read the process's own memory figures. The shared state is built on
// first use by function-local statics: the signed-in client asks for the server, which fills
// company A before it is returned. Each timed function calls client() before its loop, so filling
// and login stay out of the figures. The cases share that one database, so anything a case writes
// is there for the next.
constexpr int kBookings = 100'000;

// Kept through a pointer that is never deleted, so the server is not torn down among the other
// statics at exit.
testing::TestServer& server() {
  static testing::TestServer* s = [] {
    auto* srv = new testing::TestServer();
    srv->add_company("A", "Acme BV");
    // The recursion counts i from 1 up to and including ?1. Dates repeat every 1500 bookings: i =
    // 1 gives 2020-01-02, i = 1500 gives 2020-01-01 again. Every seventh booking is private, 14
    // 285 of the 100 000.
    srv->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
        "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
        "fiscal_year, date, is_posted, is_private) SELECT 'A', i, 'MEMO', 'Boeking ' || i, 1, "
        "2024, date('2020-01-01', '+' || (i % 1500) || ' days'), 1, i % 7 = 0 FROM n",
        {kBookings});
    // Selects from the bookings just inserted, so it has to come after them.
    srv->exec(
        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
        "effective_date, description, amount, debit_credit) SELECT 'A', id, 1, '1000', date, "
        "'x', '12.34', 'Debit' FROM transactions WHERE company_id = 'A'");
    // The credit side equals the debit line above, so each booking balances and the company holds
    // 200 000 lines.
    srv->exec(
        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
        "effective_date, description, amount, debit_credit) SELECT 'A', id, 2, '8000', date, "
        "'x', '12.34', 'Credit' FROM transactions WHERE company_id = 'A'");
    return srv;
  }();
  return *s;
}

testing::Caller& client() {
  static testing::Caller c = server().login(server().add_user("klant", "A", "Klant"));
  return c;
}

void api(benchmark::State& state, const std::string& target) {
  client();  // the data and the session are made before the timing starts
  for (auto _ : state) {
    auto r = server().get(target, client());
    // SkipWithError does not leave the loop body by itself; the loop ends when it asks for the
    // next iteration, and the case is reported as an error instead of a time.
    if (r.status != 200) state.SkipWithError("request failed");
  }
}

// The statements the route runs, straight on the pool.
void direct_list(benchmark::State& state, std::int64_t offset) {
  client();
  const auto& pool = server().pool();
  for (auto _ : state) {
    // The total needs its own statement, because the page below holds at most 50 rows.
    auto n = pool.fetch_optional("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'");
    // Some 66 or 67 bookings share each date, so id settles the order within a day and keeps the
    // pages from overlapping. SQLite steps over the skipped rows one by one, which is what makes a
    // middle page dearer than the first.
    auto page = pool.fetch_all(
        "SELECT id, date, journal_id, description, is_private FROM transactions "
        "WHERE company_id = ?1 ORDER BY date DESC, id DESC LIMIT 50 OFFSET ?2",
        {"A", offset});
    // Builds a JSON array such as [12,11,10] for json_each, so that one bound parameter carries
    // any number of ids. The comma is written once something follows the bracket; a page without
    // rows gives [], which matches no lines.
    std::string ids = "[";
    for (const auto& row : *page) ids += (ids.size() > 1 ? "," : "") + std::to_string(*row.i64(0));
    ids += "]";
    auto lines = pool.fetch_all(
        "SELECT transaction_id, amount FROM transaction_lines WHERE company_id = ?1 AND "
        "debit_credit = 'Debit' AND transaction_id IN (SELECT value FROM json_each(?2))",
        {"A", ids});
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(n);
  }
}

void direct_dashboard(benchmark::State& state) {
  client();
  const auto& pool = server().pool();
  for (auto _ : state) {
    // Four separate counts, each a statement of its own, followed by the ten newest bookings.
    for (const char* sql :
         {"SELECT COUNT(*) FROM transactions WHERE company_id = 'A'",
          "SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND is_private = 1",
          "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'A' AND status = 'pending' "
          "AND source = 'client_upload'",
          "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'A' AND status = "
          "'processed' AND source = 'client_upload'"})
      benchmark::DoNotOptimize(pool.fetch_optional(sql));
    benchmark::DoNotOptimize(pool.fetch_all(
        "SELECT id, date, journal_id, description, is_private FROM transactions "
        "WHERE company_id = 'A' ORDER BY date DESC, id DESC LIMIT 10"));
  }
}

void BM_ListFirstPage_Api(benchmark::State& s) {
  api(s, "/api/v1/client/transactions?company_id=A&per_page=50");
}
void BM_ListFirstPage_Direct(benchmark::State& s) { direct_list(s, 0); }
void BM_ListMiddlePage_Api(benchmark::State& s) {
  api(s, "/api/v1/client/transactions?company_id=A&per_page=50&page=1000");
}
// Pages count from 1, so page 1000 of the API case starts after 999 * 50 = 49 950 bookings; change
// both together.
void BM_ListMiddlePage_Direct(benchmark::State& s) { direct_list(s, 999 * 50); }
void BM_Dashboard_Api(benchmark::State& s) { api(s, "/api/v1/client/dashboard?company_id=A"); }
void BM_Dashboard_Direct(benchmark::State& s) { direct_dashboard(s); }
BENCHMARK(BM_ListFirstPage_Api)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFirstPage_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMiddlePage_Api)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMiddlePage_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dashboard_Api)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dashboard_Direct)->Unit(benchmark::kMillisecond);

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  // stol skips the blanks after the colon and stops before the unit, so "VmRSS:   2048 kB" gives
  // 2048.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// The server runs in this process: the request body the client holds is counted apart.
void upload(benchmark::State& state, int parts, std::size_t bytes) {
  // The same text goes into the content-type header below. The parts are filled with x only, so
  // the boundary cannot turn up inside the data.
  const std::string boundary = "bench-b0undary";
  std::string body;
  for (int i = 0; i < parts; ++i)
    body += "--" + boundary + "\r\ncontent-disposition: form-data; name=\"file\"; filename=\"b" +
            std::to_string(i) + ".pdf\"\r\ncontent-type: application/pdf\r\n\r\n" +
            std::string(bytes, 'x') + "\r\n";
  body += "--" + boundary + "--\r\n";
  double growth = 0;
  client();
  for (auto _ : state) {
    // The temporary stream is closed at the end of this statement, so the reset has reached the
    // kernel before the next line reads the memory.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    const long before = status_kib("VmRSS:");
    auto r = server().request("POST", "/api/v1/client/upload?company_id=A", client(), body,
                              "multipart/form-data; boundary=" + boundary);
    if (r.status != 200) state.SkipWithError("upload failed");
    // Both figures are in KiB: a rise from 204 800 to 256 000 is reported as 50 MiB. The body was
    // built before the first reading and is part of it.
    growth = (status_kib("VmHWM:") - before) / 1024.0;
  }
  state.counters["request_MiB"] = body.size() / (1024.0 * 1024.0);
  state.counters["server_peak_rss_growth_MiB"] = growth;
}
// 25 * 1024 * 1024 bytes; the request itself is slightly larger because of the part headers and
// boundaries.
void BM_Upload_One25MiB(benchmark::State& s) { upload(s, 1, 26'214'400); }
void BM_Upload_Twenty1MiB(benchmark::State& s) { upload(s, 20, 1024 * 1024); }
// One iteration, since the growth variable keeps only the last upload's figure.
BENCHMARK(BM_Upload_One25MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload_Twenty1MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
