// The server's temporary files on the real server process: they live in the folder beside its
// database, never in the system's temporary folder, and what a killed build left there is gone
// once the next start serves.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../bench/free_port.h"
#include "net/http_client.h"
#include "server_process.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits until the log announces the n-th start of the server.
bool started(const fs::path& log, int nth) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    const std::string text = fs::exists(log) ? testing::read_file(log) : "";
    int seen = 0;
    for (std::size_t at = 0; (at = text.find("in your browser", at)) != std::string::npos; ++at)
      ++seen;
    if (seen >= nth) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void sql(const fs::path& db, const std::string& statement) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_busy_timeout(h, 10'000);
  char* err = nullptr;
  const int rc = sqlite3_exec(h, statement.c_str(), nullptr, nullptr, &err);
  const std::string text = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(h);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
  return names;
}

TEST(TempFolder, AKilledBuildLeavesNothingOnceTheNextStartServesAndNothingGoesToTheSystemsFolder) {
  testing::TempDir dir;
  const fs::path system_tmp = dir.path() / "system-tmp";
  fs::create_directory(system_tmp);
  const int port = bench::free_port();
  const std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"}, {"PORT", std::to_string(port)}, {"TMPDIR", system_tmp}};
  const fs::path db = dir.path() / "data" / "korvanta.db";
  const fs::path folder = dir.path() / "data" / "korvanta.db-tmp";
  int starts = 0;
  auto start = [&] {
    const pid_t pid = testing::spawn_server(dir.path(), env);
    EXPECT_TRUE(started(dir.path() / "korvanta.log", ++starts))
        << testing::read_file(dir.path() / "output.txt");
    return pid;
  };

  pid_t pid = start();
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  // An administrator, and documents enough that an archive of them takes a while to build.
  sql(db,
      "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('boss', "
      "'boss', 'x', 'Boss', 'Admin'); INSERT INTO user_groups (company_id, user_id, group_id) "
      "SELECT 'default', 'boss', id FROM groups WHERE company_id = 'default' AND name = 'Admin'; "
      "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES ('s-boss', 'boss', "
      "'2999-01-01T00:00:00+00:00', 1); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
      "FROM n WHERE i < 24) INSERT INTO documents (id, company_id, filename, mime_type, "
      "size_bytes, data) SELECT 'doc-' || i, 'default', 'bon-' || i || '.pdf', "
      "'application/pdf', 4194304, randomblob(4194304) FROM n");

  // Each build is killed while its files are in the folder; the next start empties it.
  for (const char* target : {"/api/v1/exports/full?company_id=default",
                             "/api/v1/settings/backup/download"}) {
    std::thread asking([&] {
      net::ClientOptions options;
      options.total_timeout = std::chrono::seconds(60);
      const net::HttpClient client(options);
      net::HttpRequest req;
      req.method = "GET";
      req.url = "http://127.0.0.1:" + std::to_string(port) + target;
      req.headers = {{"x-session-id", "s-boss"}};
      (void)client.send(req);  // cut off by the kill
    });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (entries(folder).empty() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto left = entries(folder);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    asking.join();
    ASSERT_FALSE(left.empty()) << target << ": the build was not seen in the folder";
    EXPECT_FALSE(entries(folder).empty()) << target;
    pid = start();
    EXPECT_EQ(entries(folder), std::vector<std::string>{}) << target;
  }

  // An unfinished backup's temporary file goes too; a backup beside it stays.
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  fs::create_directories(dir.path() / "data" / "backups");
  for (const char* name : {".backup-a1B2c3.tmp", "korvanta_2026-01-01_10-00.db"})
    std::ofstream(dir.path() / "data" / "backups" / name) << "x";
  pid = start();
  EXPECT_EQ(entries(dir.path() / "data" / "backups"),
            std::vector<std::string>{"korvanta_2026-01-01_10-00.db"});
  testing::stop_server(pid);
  EXPECT_EQ(entries(system_tmp), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvanta
