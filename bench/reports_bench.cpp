// The account totals as the reports read them, on one seeded ledger of 385 000 bookings (about
// 1 000 000 lines on 200 accounts, one fiscal year): the trial balance through HTTP from the
// server binary, against one plain SQLite aggregate over the same file and against the two
// plain-text accounting programs hledger and ledger on the same bookings written as a journal.
// The aging and the annual-accounts bundle are timed beside the trial balance.
//
// Every figure is the median of five warm runs; peak memory is the maximum resident set size:
// the server's after its runs (VmHWM), each peer run's as /usr/bin/time -v reports it. The peers read a journal of the first
// KORVANTA_BENCH_PEER_BOOKINGS bookings (100 000 unless set: at full size they need gigabytes
// and minutes), and are compared per line.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "companies/company_repository.h"
#include "db/pool.h"
#include "testing/temp_dir.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"
#include "free_port.h"
#include "plain_writer.h"
#include "testing/http_client.h"

extern char** environ;

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
using bench::check;
using bench::free_port;

constexpr int kBookings = 385'000;
constexpr int kRelations = 500;
constexpr std::uint64_t kSeed = 20240101;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The chart: 100 balance accounts (1000 ... 1990), 60 cost accounts (4000 ... 4590) and 40
// revenue accounts (8000 ... 8390). 1300 holds the receivables and 1600 the payables.
std::vector<std::string> chart() {
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.push_back(std::to_string(1000 + 10 * i));
  for (int i = 0; i < 60; ++i) ids.push_back(std::to_string(4000 + 10 * i));
  for (int i = 0; i < 40; ++i) ids.push_back(std::to_string(8000 + 10 * i));
  return ids;
}

struct GenLine {
  int account;  // index into the chart
  std::int64_t cents;
  bool debit;
  int relation;  // -1: none
};
struct GenBooking {
  std::string date;
  std::vector<GenLine> lines;
};

// The same bookings every run: two to four lines, every booking balanced, amounts of two
// decimals; a line on 1300 or 1600 names one of the relations.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}
  GenBooking next() {
    GenBooking b;
    const int day = pick(0, 365);
    b.date = core::Date::from_ymd(2024, 1, 1)->add_days(day).to_string();
    const int r = pick(0, 9);
    const int n = r < 6 ? 2 : r < 8 ? 3 : 4;
    std::int64_t total = 0;
    for (int i = 0; i < n - 1; ++i) {
      const std::int64_t c = pick(100, 999'999);
      total += c;
      b.lines.push_back(line(pick(0, 199), c, true));
    }
    b.lines.push_back(line(pick(0, 199), total, false));
    return b;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  GenLine line(int account, std::int64_t cents, bool debit) {
    const bool with_relation = account == 30 || account == 60;  // 1300 and 1600
    return {account, cents, debit, with_relation ? pick(0, kRelations - 1) : -1};
  }
  std::mt19937_64 rng_;
};

std::string amount_text(std::int64_t cents) {
  return fmt::format("{}.{:02}", cents / 100, cents % 100);
}

struct Ledger {
  std::int64_t lines = 0;
  std::int64_t debit_cents = 0;
  std::int64_t peer_lines = 0;
};

// Writes the bookings into the database (company "default") and the first `peer_bookings` of
// them into the journal.
Ledger generate(const std::string& db_path, const std::string& journal_path, int peer_bookings) {
  const auto ids = chart();
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
  auto exec = [&](const std::string& sql) {
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
  };
  // Set-up only, on the one connection: no rollback journal and a large cache for the one big
  // transaction. The server's connections put the file back in WAL mode.
  exec("PRAGMA journal_mode = OFF; PRAGMA cache_size = -262144; PRAGMA synchronous = OFF");
  // The booking tables' own indexes are dropped for the load and made again after it: built
  // from sorted keys once instead of a million times by random insertion.
  std::vector<std::pair<std::string, std::string>> indexes;  // name, statement
  {
    sqlite3_stmt* q = nullptr;
    check(sqlite3_prepare_v2(db,
                             "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                             "tbl_name IN ('transactions', 'transaction_lines') AND sql IS NOT NULL",
                             -1, &q, nullptr),
          db, "prepare");
    while (sqlite3_step(q) == SQLITE_ROW)
      indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
    sqlite3_finalize(q);
  }
  for (const auto& [name, sql] : indexes) exec("DROP INDEX " + name);
  exec("BEGIN");
  for (std::size_t i = 0; i < ids.size(); ++i)
    exec(fmt::format("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES ('default', '{}', 'Rekening {}', '{}')",
                     ids[i], ids[i], i < 100 ? "Balance" : "ProfitLoss"));
  for (int r = 0; r < kRelations; ++r)
    exec(fmt::format("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R{}', "
                     "'Relatie {}')", r, r));
  sqlite3_stmt* header = nullptr;
  sqlite3_stmt* line = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO transactions (company_id, id, journal_id, description, "
                           "period_number, fiscal_year, date) VALUES ('default', ?1, 'MEMO', "
                           "'boeking', ?2, 2024, ?3)",
                           -1, &header, nullptr),
        db, "prepare");
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, "
                           "account_id, effective_date, description, amount, debit_credit, "
                           "relation_id) VALUES ('default', ?1, ?2, ?3, ?4, 'regel', ?5, ?6, ?7)",
                           -1, &line, nullptr),
        db, "prepare");
  std::ofstream journal(journal_path);
  Generator gen(kSeed);
  Ledger out;
  for (int t = 1; t <= kBookings; ++t) {
    const GenBooking b = gen.next();
    sqlite3_bind_int(header, 1, t);
    sqlite3_bind_int(header, 2, std::stoi(b.date.substr(5, 2)));
    sqlite3_bind_text(header, 3, b.date.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(header), db, "header");
    sqlite3_reset(header);
    const bool to_journal = t <= peer_bookings;
    if (to_journal) journal << b.date << " boeking " << t << "\n";
    int nr = 0;
    for (const auto& l : b.lines) {
      const std::string amount = amount_text(l.cents);
      sqlite3_bind_int(line, 1, t);
      sqlite3_bind_int(line, 2, ++nr);
      sqlite3_bind_text(line, 3, ids[l.account].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(line, 4, b.date.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(line, 5, amount.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(line, 6, l.debit ? "Debit" : "Credit", -1, SQLITE_STATIC);
      if (l.relation >= 0)
        sqlite3_bind_text(line, 7, fmt::format("R{}", l.relation).c_str(), -1, SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(line, 7);
      check(sqlite3_step(line), db, "line");
      sqlite3_reset(line);
      ++out.lines;
      if (l.debit) out.debit_cents += l.cents;
      if (to_journal) {
        journal << "    a:" << ids[l.account] << "  " << (l.debit ? "" : "-") << amount << "\n";
        ++out.peer_lines;
      }
    }
    if (to_journal) journal << "\n";
  }
  sqlite3_finalize(header);
  sqlite3_finalize(line);
  exec("COMMIT");
  for (const auto& [name, sql] : indexes) exec(sql);
  exec("ANALYZE");
  sqlite3_close_v2(db);
  return out;
}

struct Spawned {
  pid_t pid = 0;
};

// Starts a program with the given environment additions, its output to /dev/null.
Spawned spawn(std::vector<std::string> argv_text, const std::vector<std::string>& env_extra) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp, argv;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  Spawned s;
  const int rc = posix_spawnp(&s.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv_text[0]);
  return s;
}

// Waits for the process to end; false when it did not end well.
bool wait_ok(const Spawned& s) {
  int status = 0;
  if (::waitpid(s.pid, &status, 0) != s.pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "Maximum resident set size (kbytes): N" of a /usr/bin/time -v report, in MiB.
double time_report_peak_mib(const std::string& report_path) {
  std::ifstream in(report_path);
  const std::string key = "Maximum resident set size (kbytes): ";
  for (std::string line; std::getline(in, line);)
    if (auto at = line.find(key); at != std::string::npos)
      return std::stod(line.substr(at + key.size())) / 1024.0;
  throw std::runtime_error("no peak in " + report_path);
}

// A running process's peak resident set (VmHWM), in MiB.
double process_peak_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  throw std::runtime_error("no VmHWM for the server");
}

struct PeerFigures {
  double median_ms = 0;
  double peak_mib = 0;
};

// Five runs of the program on the journal, which is still in the page cache from its writing.
// Each runs under /usr/bin/time -v, whose report gives its peak memory; the wall time is ours.
PeerFigures run_peer(const std::vector<std::string>& argv, const std::string& report_path) {
  PeerFigures f;
  std::vector<std::string> timed{"/usr/bin/time", "-v", "-o", report_path};
  timed.insert(timed.end(), argv.begin(), argv.end());
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto a = Clock::now();
    if (!wait_ok(spawn(timed, {}))) throw std::runtime_error(argv[0] + " failed");
    times.push_back(ms(Clock::now() - a));
    f.peak_mib = std::max(f.peak_mib, time_report_peak_mib(report_path));
  }
  f.median_ms = median(times);
  return f;
}

// The median of five warm runs of one GET on a kept-alive connection.
double time_route(testing::RawClient& conn, const std::string& session, const std::string& target,
                  std::string* body) {
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " + session +
                              "\r\n\r\n";
  std::vector<double> times;
  for (int i = 0; i < 6; ++i) {
    const auto a = Clock::now();
    auto r = conn.request(request);
    const double t = ms(Clock::now() - a);
    if (r.status != 200) throw std::runtime_error(target + ": " + std::to_string(r.status) + " " + r.body);
    if (i > 0) times.push_back(t);
    if (body) *body = std::move(r.body);
  }
  return median(times);
}

// The plain aggregate: the same lines, summed per account and side as REAL by SQLite. With the
// statistics of a full ANALYZE the planner takes the year's bookings through the period index,
// their lines by booking, and groups the lines in a sorter: the best of the plans tried (the
// lines in account order through idx_tl_account_amount with a booking look-up per line took
// 3-4 times as long). The plain join alone (every line of the year stepped, no grouping), which
// is what the server steps before it folds the totals itself, is timed beside it.
constexpr const char* kPlainAggregate =
    "SELECT tl.account_id, tl.debit_credit, "
    "SUM(CAST(COALESCE(tl.base_amount, tl.amount) AS REAL)) FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "WHERE tl.company_id = 'default' AND t.fiscal_year = 2024 AND t.is_posted = 1 "
    "GROUP BY tl.account_id, tl.debit_credit";
constexpr const char* kPlainJoin =
    "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM "
    "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
    "tl.transaction_id WHERE tl.company_id = 'default' AND t.fiscal_year = 2024 AND "
    "t.is_posted = 1";

double time_plain(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  {
    // The page cache and memory map of the server's connections.
    auto pool = db::Pool::connect("sqlite:" + path);
    if (!pool) throw std::runtime_error(pool.error().text());
    bench::same_settings_as(*pool, db);
  }
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, "prepare");
  std::vector<double> times;
  for (int i = 0; i < 6; ++i) {
    const auto a = Clock::now();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_bytes(stmt, 0));
      benchmark::DoNotOptimize(sqlite3_column_bytes(stmt, 2));
    }
    check(rc, db, "step");
    sqlite3_reset(stmt);
    if (i > 0) times.push_back(ms(Clock::now() - a));
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return median(times);
}

void BM_TrialBalanceShowcase(benchmark::State& state) {
  const char* peer_env = std::getenv("KORVANTA_BENCH_PEER_BOOKINGS");
  const int peer_bookings = std::min(kBookings, peer_env ? std::atoi(peer_env) : 100'000);
  testing::TempDir dir;
  const std::string path = (dir.path() / "k.db").string();
  const std::string journal = (dir.path() / "bench.journal").string();
  {
    auto pool = db::Pool::connect("sqlite:" + path);
    if (!pool) throw std::runtime_error(pool.error().text());
    db::run_schema_scripts(*pool, db::schema_scripts());
    if (!companies::storage::ensure_company(*pool, "default", "Bench BV"))
      throw std::runtime_error("cannot create the company");
  }
  const Ledger ledger = generate(path, journal, peer_bookings);

  const int port = free_port();
  const Spawned server =
      spawn({KORVANTA_EXE}, {"DATABASE_URL=sqlite:" + path, "PORT=" + std::to_string(port),
                             "KORVANTA_BIND=127.0.0.1", "KORVANTA_LOG=error",
                             "KORVANTA_SINGLE_USER=1"});
  std::unique_ptr<testing::RawClient> conn;
  for (auto t0 = Clock::now(); !conn && Clock::now() - t0 < std::chrono::seconds(60);) {
    try {
      conn = std::make_unique<testing::RawClient>(static_cast<std::uint16_t>(port));
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (!conn) throw std::runtime_error("the server did not start");
  // Single-user mode on a loopback bind: the local administrator's session, without a password.
  auto login = conn->request(
      "POST /api/v1/auth/auto-login HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: 0\r\n\r\n");
  const auto at = login.body.find("\"session_id\":\"");
  if (login.status != 200 || at == std::string::npos)
    throw std::runtime_error("auto-login failed: " + login.body);
  const std::string session = login.body.substr(at + 14, login.body.find('"', at + 14) - at - 14);

  {
    // Full statistics once the server runs (its start-up refresh samples within its analysis
    // limit): the plain aggregate and the server's statements both plan with them.
    auto pool = db::Pool::connect("sqlite:" + path);
    if (!pool) throw std::runtime_error(pool.error().text());
    bench::analyze(*pool);
  }
  double api_ms = 0, aging_ms = 0, bundle_ms = 0, plain_ms = 0, join_ms = 0;
  std::string tb_body;
  for (auto _ : state) {
    api_ms = time_route(*conn, session, "/api/v1/reports/trial-balance?company_id=default&fiscal_year=2024",
                        &tb_body);
    aging_ms = time_route(*conn, session, "/api/v1/reports/aging?company_id=default&fiscal_year=2024",
                          nullptr);
    bundle_ms = time_route(
        *conn, session, "/api/v1/reports/annual-accounts?company_id=default&fiscal_year=2024", nullptr);
    plain_ms = time_plain(path, kPlainAggregate);
    join_ms = time_plain(path, kPlainJoin);
  }
  conn.reset();
  const double api_mib = process_peak_mib(server.pid);
  ::kill(server.pid, SIGTERM);
  wait_ok(server);

  // The answer must hold the generator's own figure, or the timing measured something else.
  const std::string want = "\"total_debit\":\"" + amount_text(ledger.debit_cents) + "\"";
  if (tb_body.find(want) == std::string::npos)
    state.SkipWithError(("the trial balance does not hold " + want).c_str());

  const std::string report = (dir.path() / "time.txt").string();
  const PeerFigures hledger = run_peer({"hledger", "-f", journal, "bal"}, report);
  const PeerFigures ledger_cli = run_peer({"ledger", "-f", journal, "bal"}, report);

  const double api_per_line = api_ms / static_cast<double>(ledger.lines);
  const double peer_lines = static_cast<double>(ledger.peer_lines);
  state.counters["lines"] = static_cast<double>(ledger.lines);
  state.counters["api_ms"] = api_ms;
  state.counters["plain_ms"] = plain_ms;
  state.counters["api_to_plain"] = api_ms / plain_ms;
  state.counters["plain_join_ms"] = join_ms;
  state.counters["api_to_plain_join"] = api_ms / join_ms;
  state.counters["api_peak_MiB"] = api_mib;
  state.counters["aging_ms"] = aging_ms;
  state.counters["bundle_ms"] = bundle_ms;
  state.counters["peer_lines"] = peer_lines;
  state.counters["hledger_ms"] = hledger.median_ms;
  state.counters["hledger_peak_MiB"] = hledger.peak_mib;
  state.counters["ledger_ms"] = ledger_cli.median_ms;
  state.counters["ledger_peak_MiB"] = ledger_cli.peak_mib;
  state.counters["hledger_per_line_to_api"] = hledger.median_ms / peer_lines / api_per_line;
  state.counters["ledger_per_line_to_api"] = ledger_cli.median_ms / peer_lines / api_per_line;

  fmt::print(stderr,
             "\nTrial balance, {} bookings, {} lines, 200 accounts (median of 5 warm runs):\n"
             "  API GET trial-balance     {:9.1f} ms   peak RSS {:7.1f} MiB (server)\n"
             "  plain SQLite aggregate    {:9.1f} ms   API / plain = {:.2f}\n"
             "  plain join, no grouping   {:9.1f} ms   API / plain join = {:.2f}\n"
             "  API GET aging             {:9.1f} ms   aging / trial balance = {:.2f}\n"
             "  API GET annual-accounts   {:9.1f} ms   bundle / trial balance = {:.2f}\n"
             "Peers on the first {} bookings ({} lines):\n"
             "  hledger bal               {:9.1f} ms   peak RSS {:7.1f} MiB   per line {:.1f}x the API\n"
             "  ledger bal                {:9.1f} ms   peak RSS {:7.1f} MiB   per line {:.1f}x the API\n",
             kBookings, ledger.lines, api_ms, api_mib, plain_ms, api_ms / plain_ms, join_ms,
             api_ms / join_ms, aging_ms,
             aging_ms / api_ms, bundle_ms, bundle_ms / api_ms, peer_bookings, ledger.peer_lines,
             hledger.median_ms, hledger.peak_mib, hledger.median_ms / peer_lines / api_per_line,
             ledger_cli.median_ms, ledger_cli.peak_mib,
             ledger_cli.median_ms / peer_lines / api_per_line);
}
BENCHMARK(BM_TrialBalanceShowcase)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
