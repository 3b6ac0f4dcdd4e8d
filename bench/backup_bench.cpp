// One backup of a large database (1 GiB unless KORVANTA_BENCH_BACKUP_MB says otherwise), plain
// and encrypted through the backup writer, against the sqlite3 shell's .backup and VACUUM INTO
// of the same file in the same run, each while 8 clients book through the HTTP API. For each:
// the wall time, the peak memory it added (the process's high-water mark over its resident size
// before; the shell's own peak) and the p99 latency of the bookings made meanwhile, beside the
// p99 of the same load without a backup.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/server.h"
#include "backup/backup_writer.h"
#include "db/settings_store.h"
#include "testing/temp_dir.h"
#include "booking_load.h"
#include "process_memory.h"

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using bench::reset_peak;
using bench::status_bytes;

std::uint64_t megabytes_wanted() {
  const char* v = std::getenv("KORVANTA_BENCH_BACKUP_MB");
  return v ? std::max<std::uint64_t>(std::strtoull(v, nullptr, 10), 16) : 1024;
}

// Filler of incompressible pages up to the size asked for, then a checkpoint so that the
// backups start from the main file.
void fill_database(const testing::TestServer& server, std::uint64_t mb) {
  server.exec("CREATE TABLE bench_filler (id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
  for (std::uint64_t done = 0; done < mb; done += 16)
    server.exec(
        "INSERT INTO bench_filler (data) WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL "
        "SELECT x + 1 FROM n WHERE x < 1023) SELECT randomblob(16384) FROM n");
  server.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// 8 keep-alive clients that book in acme until stopped.
bench::BookingLoad booking_load(const testing::TestServer& server, const std::string& session) {
  return bench::BookingLoad(server.port(), 8, [session](int client, std::int64_t n) {
    const std::string body = bench::booking_body("acme", 2024, client, n);
    return "POST /api/v1/journals/book?company_id=acme HTTP/1.1\r\nhost: 127.0.0.1\r\n"
           "x-session-id: " + session +
           "\r\ncontent-type: application/json\r\ncontent-length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  });
}

// Runs the sqlite3 shell; answers its peak resident size in bytes, or none when it has not
// finished within the limit (its page-wise .backup starts over whenever another connection
// writes, so under steady bookings it may never finish) and was stopped.
std::optional<std::uint64_t> run_shell(const std::string& db, const std::string& command,
                                       std::chrono::seconds limit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("sqlite3", "sqlite3", db.c_str(), command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = Clock::now() + limit;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sqlite3 failed");
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

void BM_BackupUnderLoad(benchmark::State& state) {
  testing::TestServer server;
  server.add_company("acme", "Acme BV");
  server.exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '8000', 'Omzet', 'ProfitLoss'), ('acme', '1300', 'Debiteuren', 'Balance')");
  server.exec(
      "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
      "('acme', 'MEMO', 'Memoriaal', 'Memorial')");
  const auto session = server.login(server.add_user("bench", "acme", "Admin")).session_id;
  const db::Pool& pool = server.pool();
  testing::TempDir dir;
  const fs::path backups = dir.path() / "backups";
  if (!db::set_setting(pool, "default", "backup_path", backups.string()))
    throw std::runtime_error("cannot set the backup path");

  fill_database(server, megabytes_wanted());
  const double db_mb = static_cast<double>(fs::file_size(pool.path())) / (1 << 20);

  master_key::Key key{};
  auto load = booking_load(server, session);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the clients are under way
  struct Row {
    const char* name;
    double wall, rss_mb, p99_ms;
  };
  std::vector<Row> rows;
  for (auto _ : state) {
    rows.clear();
    auto [idle_wall, idle_p99] =
        load.measure([] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    (void)idle_wall;
    rows.push_back({"no backup (load only)", 0, 0, idle_p99});

    for (bool encrypted : {false, true}) {
      if (!db::set_setting(pool, "default", "backup_encryption_password",
                           encrypted ? "bench wachtwoord" : ""))
        throw std::runtime_error("cannot set the password");
      const std::uint64_t before = status_bytes("VmRSS:");
      reset_peak();
      auto [wall, p99] = load.measure([&] {
        auto run = backup::write_backup_file(pool, key);
        if (!run) throw std::runtime_error("backup failed: " + run.error().text);
      });
      const double rss = static_cast<double>(status_bytes("VmHWM:") - before) / (1 << 20);
      rows.push_back({encrypted ? "writer, encrypted" : "writer, plain", wall, rss, p99});
      fs::remove_all(backups);
    }

    std::optional<std::uint64_t> shell_peak;
    auto [shell_wall, shell_p99] = load.measure([&] {
      shell_peak = run_shell(pool.path(), ".backup '" + (dir.path() / "shell.db").string() + "'",
                             std::chrono::seconds(30));
    });
    rows.push_back({shell_peak ? "sqlite3 .backup (own peak)" : "sqlite3 .backup: stopped",
                    shell_wall, static_cast<double>(shell_peak.value_or(0)) / (1 << 20),
                    shell_p99});
    fs::remove(dir.path() / "shell.db");

    const std::uint64_t before = status_bytes("VmRSS:");
    reset_peak();
    auto [vacuum_wall, vacuum_p99] = load.measure([&] {
      sqlite3* h = nullptr;
      sqlite3_open_v2(pool.path().c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
      const std::string sql = "VACUUM INTO '" + (dir.path() / "vacuum.db").string() + "'";
      const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
      sqlite3_close(h);
      if (rc != SQLITE_OK) throw std::runtime_error("VACUUM INTO failed");
    });
    rows.push_back({"VACUUM INTO", vacuum_wall,
                    static_cast<double>(status_bytes("VmHWM:") - before) / (1 << 20), vacuum_p99});
    fs::remove(dir.path() / "vacuum.db");
  }
  if (load.failures()) state.SkipWithError("a booking through the API failed");

  std::printf("\nbackup of a %.0f MiB database while 8 clients book through the API\n", db_mb);
  std::printf("%-28s %10s %14s %14s\n", "", "wall (s)", "peak +RSS MiB", "p99 book (ms)");
  for (const auto& r : rows)
    std::printf("%-28s %10.2f %14.1f %14.2f\n", r.name, r.wall, r.rss_mb, r.p99_ms);
  state.counters["db_mb"] = db_mb;
  for (const auto& r : rows) {
    const std::string tag = r.name;
    if (tag.starts_with("writer, plain")) state.counters["plain_s"] = r.wall;
    if (tag.starts_with("writer, encrypted")) {
      state.counters["encrypted_s"] = r.wall;
      state.counters["encrypted_rss_mb"] = r.rss_mb;
      state.counters["encrypted_p99_ms"] = r.p99_ms;
    }
    if (tag.starts_with("sqlite3")) state.counters["shell_backup_s"] = r.wall;
    if (tag.starts_with("VACUUM")) state.counters["vacuum_into_s"] = r.wall;
  }
}
BENCHMARK(BM_BackupUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

std::uint64_t restore_megabytes_wanted() {
  const char* v = std::getenv("KORVANTA_BENCH_RESTORE_MB");
  // 464 MiB of filler make a backup of about 500 MB, within the route's 512 MiB.
  return v ? std::max<std::uint64_t>(std::strtoull(v, nullptr, 10), 16) : 464;
}

// Runs a program to its end; answers its wall time and its exit status.
std::pair<double, int> run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {seconds(Clock::now() - start), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The upload restore of a large backup (about 500 MB unless KORVANTA_BENCH_RESTORE_MB names
// the MiB of filler), sent by curl from its file as a multipart form, against a durable copy
// of the same file (dd conv=fsync) in the same run: the wall time and the peak memory the server process added.
void BM_UploadRestore(benchmark::State& state) {
  testing::TestServer server;
  const auto session = server.login(server.add_user("bench", "default", "Admin")).session_id;
  const db::Pool& pool = server.pool();
  testing::TempDir dir;
  if (!db::set_setting(pool, "default", "backup_path", (dir.path() / "backups").string()))
    throw std::runtime_error("cannot set the backup path");
  fill_database(server, restore_megabytes_wanted());
  auto made = backup::write_backup_file(pool, master_key::Key{});
  if (!made) throw std::runtime_error("backup failed: " + made.error().text);
  const std::string file = made->file.path;
  const double file_mb = static_cast<double>(made->file.bytes) / (1 << 20);

  double upload_s = 0, copy_s = 0, upload_rss = 0, upload_anon = 0;
  for (auto _ : state) {
    // The baseline makes its copy durable too, as the restore does before it renames.
    copy_s = run_program({"dd", "if=" + file, "of=" + (dir.path() / "copy.db").string(), "bs=1M",
                          "conv=fsync", "status=none"})
                 .first;
    fs::remove(dir.path() / "copy.db");
    const std::uint64_t before = status_bytes("VmRSS:");
    const std::uint64_t anon_before = status_bytes("RssAnon:");
    std::atomic<bool> done{false};
    std::uint64_t anon_peak = anon_before;
    std::thread sampler([&] {
      while (!done) {
        anon_peak = std::max(anon_peak, status_bytes("RssAnon:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    reset_peak();
    auto [wall, rc] = run_program(
        {"curl", "-sf", "-o", (dir.path() / "answer.json").string(), "-H",
         "x-session-id: " + session, "-F", "file=@" + file,
         "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/settings/backup/restore"});
    if (rc != 0) state.SkipWithError("the upload restore failed");
    upload_s = wall;
    upload_rss = static_cast<double>(status_bytes("VmHWM:") - before) / (1 << 20);
    done = true;
    sampler.join();
    upload_anon = static_cast<double>(anon_peak - anon_before) / (1 << 20);
  }
  std::printf("\nupload restore of a %.0f MiB backup\n", file_mb);
  std::printf("%-28s %10s %14s %14s\n", "", "wall (s)", "peak +RSS MiB", "peak +anon MiB");
  std::printf("%-28s %10.2f %14.1f %14.1f\n", "POST /backup/restore", upload_s, upload_rss,
              upload_anon);
  std::printf("%-28s %10.2f %14s %14s\n", "dd conv=fsync of the file", copy_s, "-", "-");
  state.counters["backup_mb"] = file_mb;
  state.counters["upload_s"] = upload_s;
  state.counters["upload_rss_mb"] = upload_rss;
  state.counters["upload_anon_mb"] = upload_anon;
  state.counters["dd_fsync_s"] = copy_s;
}
BENCHMARK(BM_UploadRestore)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
