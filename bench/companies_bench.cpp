// The seeding that every start runs, company creation among many companies, and the SQL dump
// of a large database against the sqlite3 shell's own .dump of the same file.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "backup/database_copy.h"
#include "companies/company_repository.h"
#include "companies/company_service.h"
#include "core/date.h"
#include "db/pool.h"
#include "testing/temp_dir.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"
#include "permissions/catalogue.h"
#include "free_port.h"
#include "process_memory.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::free_port;
using testing::TempDir;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using bench::reset_peak;
using bench::status_bytes;

// A database file with the full schema, default and system, and `companies` more companies,
// all seeded as a start leaves them.
db::Pool seeded_pool(const std::string& path, int companies) {
  // The file must outlive the returned pool, so callers declare their TempDir first: locals are
  // destroyed in reverse order.
  auto pool = db::Pool::connect("sqlite:" + path);
  if (!pool) throw std::runtime_error(pool.error().text());
  db::run_schema_scripts(*pool, db::schema_scripts());
  (void)companies::storage::ensure_company(*pool, "default", "Mijn Administratie");
  (void)companies::storage::ensure_company(*pool, "system", "System");
  // One transaction holds all the extra companies, c0, c1 and so on, which spares a commit per
  // row. The name repeats the id through the shared ?1.
  auto tx = pool->begin_immediate();
  for (int i = 0; i < companies; ++i)
    (void)tx->execute("INSERT INTO companies (id, name) VALUES (?1, ?1)",
                      {"c" + std::to_string(i)});
  (void)tx->commit();
  // Seeding comes after the commit, so it finds default, system and all the extra companies in
  // place.
  if (!permissions::seed_permissions_and_groups(*pool)) throw std::runtime_error("seeding");
  // Dereferencing the result gives an lvalue, so the pool has to be moved out explicitly.
  return std::move(*pool);
}

// The seeding of every start over a database that is already seeded.
void BM_StartupSeeding(benchmark::State& state) {
  TempDir dir;
  auto pool = seeded_pool((dir.path() / "k.db").string(), static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (!permissions::seed_permissions_and_groups(pool)) state.SkipWithError("seeding failed");
  // The two added are default and system: an argument of 500 reports 502.
  state.counters["companies"] = static_cast<double>(state.range(0) + 2);
}
BENCHMARK(BM_StartupSeeding)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

// Probes the port with a blocking connect on loopback, using a new socket each time because one
// whose connect failed can't be reused portably. If no socket can be made, fd is -1, the connect
// fails too and the answer is false.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The server binary from its start to an open listener, on a database that earlier starts
// left with `companies` more companies than default and system.
void BM_StartupToListening(benchmark::State& state) {
  TempDir dir;
  const std::string path = (dir.path() / "k.db").string();
  { auto pool = seeded_pool(path, static_cast<int>(state.range(0))); }
  // The pool that filled the file went out of scope with the block above, so this process no
  // longer holds it when the server opens the database.
  for (auto _ : state) {
    const int port = free_port();
    // These strings are the child's whole environment; nothing is inherited from this process.
    std::vector<std::string> env_text = {"DATABASE_URL=sqlite:" + path,
                                         "PORT=" + std::to_string(port),
                                         "KORVANTA_BIND=127.0.0.1", "KORVANTA_LOG=error",
                                         "ADMIN_PASSWORD=bench-only-password"};
    // The pointers lead into env_text, which must stay unchanged until the spawn. The closing null
    // marks the end of the list, as posix_spawn expects.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = KORVANTA_EXE;
    char* argv[] = {exe.data(), nullptr};
    // The clock starts before the spawn, so creating the process and loading the binary count as
    // startup.
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      state.SkipWithError("cannot start the server");
      return;
    }
    // The one-millisecond sleep between probes sets the resolution of the result, and the
    // 60-second limit keeps a server that never listens from hanging the run.
    while (!accepts(port) && Clock::now() - t0 < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken before the SIGTERM, so shutdown isn't measured. The wait after it makes sure the old
    // process has ended before the next iteration starts another on the same file.
    state.SetIterationTime(seconds(Clock::now() - t0));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  state.counters["companies"] = static_cast<double>(state.range(0) + 2);
}
BENCHMARK(BM_StartupToListening)->Arg(0)->Arg(500)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_CreateCompany(benchmark::State& state) {
  TempDir dir;
  auto pool = seeded_pool((dir.path() / "k.db").string(), static_cast<int>(state.range(0)));
  // Numbers the ids new0, new1 and so on, so no iteration asks for an existing company. The
  // database therefore grows by one company per iteration, from 502 at the start.
  int n = 0;
  // A fixed day keeps the work independent of the date on which the benchmark runs.
  const core::Date today = *core::Date::from_ymd(2026, 6, 1);
  for (auto _ : state) {
    companies::GateNotices notices;
    auto r = companies::create_company(pool, {"new" + std::to_string(n++), "Nieuw"}, "", today,
                                       notices);
    if (!r) state.SkipWithError("creation failed");
  }
}
BENCHMARK(BM_CreateCompany)->Arg(500)->Unit(benchmark::kMillisecond);

// 100 000 bookings of two lines each; our dump against `sqlite3 <file> .dump`, timed in turn.
void BM_SqlDump(benchmark::State& state) {
  TempDir dir;
  const std::string path = (dir.path() / "k.db").string();
  // The one extra company is c0, which owns all the bookings below.
  auto pool = seeded_pool(path, 1);
  {
    auto tx = pool.begin_immediate();
    (void)tx->execute("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                      "('c0', 'MEMO', 'Memoriaal', 'Memorial')");
    // Each booking debits 4000 and credits 1100 for 125.50. An argument of 100 000 gives 200 000
    // lines.
    for (int i = 1; i <= static_cast<int>(state.range(0)); ++i) {
      (void)tx->execute(
          "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
          "fiscal_year, date) VALUES ('c0', ?1, 'MEMO', 'Huur kantoor', 1, 2024, '2024-01-05')",
          {i});
      for (int line = 1; line <= 2; ++line)
        (void)tx->execute(
            "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
            "description, amount, debit_credit, effective_date) VALUES ('c0', ?1, ?2, ?3, "
            "'regel', '125.50', ?4, '2024-01-05')",
            {i, line, line == 1 ? "4000" : "1100", line == 1 ? "Debit" : "Credit"});
    }
    if (!tx->commit()) throw std::runtime_error("cannot store the bookings");
  }
  (void)pool.execute("PRAGMA wal_checkpoint(TRUNCATE)");
  Clock::duration ours{}, shell{};
  std::uint64_t bytes = 0, peak_growth = 0;
  // The checkpoint above has moved the write-ahead log into the main file, so both dumps start
  // from the same settled database. The output is thrown away, as ours is.
  const std::string cmd = "sqlite3 '" + path + "' .dump > /dev/null";
  for (auto _ : state) {
    // Our dump as the route sends it: piece by piece, each written out before the next is made.
    reset_peak();
    // Read right after the peak is reset, this is the level from which the growth during the dump
    // is counted.
    const std::uint64_t resident = status_bytes("VmRSS:");
    auto t0 = Clock::now();
    bytes = 0;
    auto dump = backup::open_sql_dump(pool);
    if (!dump) state.SkipWithError("dump failed");
    std::FILE* sink = std::fopen("/dev/null", "wb");
    std::string piece;
    // The loop ends at the first step that isn't More, and doesn't start when the dump couldn't be
    // opened. Clearing piece between steps keeps one piece in memory rather than the whole dump.
    for (auto step = http::BodyStream::Step::More; dump && step == http::BodyStream::Step::More;) {
      piece.clear();
      step = (*dump)->next(piece);
      if (step == http::BodyStream::Step::Failed) state.SkipWithError("dump failed");
      bytes += std::fwrite(piece.data(), 1, piece.size(), sink);
    }
    std::fclose(sink);
    // Drops the stream before the clock is read, so releasing what it holds counts as our time and
    // is done before the shell opens the file.
    dump = std::shared_ptr<http::BodyStream>();
    auto t1 = Clock::now();
    peak_growth = std::max(peak_growth, status_bytes("VmHWM:") - resident);
    // This time includes starting the command shell and the sqlite3 process.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sqlite3 .dump failed");
    auto t2 = Clock::now();
    ours += t1 - t0;
    shell += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = seconds(ours) / n * 1e3;
  state.counters["sqlite3_dump_ms"] = seconds(shell) / n * 1e3;
  // Below 1 means that our dump took less time than the shell's.
  state.counters["ours_to_sqlite3_ratio"] = seconds(ours) / seconds(shell);
  state.counters["dump_MB"] = static_cast<double>(bytes) / 1e6;
  // Resident growth while the dump ran: flat memory keeps it far below the dump's size.
  state.counters["peak_growth_MB"] = static_cast<double>(peak_growth) / 1e6;
}
BENCHMARK(BM_SqlDump)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
