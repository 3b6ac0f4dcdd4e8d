// The server's temporary files on the real server process: they live in the folder beside its
// database, never in the system's temporary folder, and what a killed build left there is gone
// once the next start serves.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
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

// An administrator signed in as session s-boss.
constexpr const char* kBoss =
    "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('boss', 'boss', "
    "'x', 'Boss', 'Admin'); INSERT INTO user_groups (company_id, user_id, group_id) SELECT "
    "'default', 'boss', id FROM groups WHERE company_id = 'default' AND name = 'Admin'; INSERT "
    "INTO sessions (id, user_id, expires_at, verified) VALUES ('s-boss', 'boss', "
    "'2999-01-01T00:00:00+00:00', 1); ";
// With documents enough that an archive of them takes a while to build.
const std::string kBossAnd24Documents =
    std::string(kBoss) +
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24) INSERT INTO "
    "documents (id, company_id, filename, mime_type, size_bytes, data) SELECT 'doc-' || i, "
    "'default', 'bon-' || i || '.pdf', 'application/pdf', 4194304, randomblob(4194304) FROM n";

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
  sql(db, kBossAnd24Documents);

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

// A second server started on the database of a live one (from another folder, naming the same
// file) stops before it touches anything of the data: the live server's export, whose files
// are in the private folder meanwhile, answers whole.
TEST(TempFolder, ASecondServerOnALiveDatabaseStopsAndTheLiveExportAnswersWhole) {
  testing::TempDir dir;
  const int port = bench::free_port();
  const fs::path db = dir.path() / "data" / "korvanta.db";
  const fs::path folder = dir.path() / "data" / "korvanta.db-tmp";
  const pid_t live = testing::spawn_server(
      dir.path(), {{"PATH", "/usr/bin:/bin"}, {"PORT", std::to_string(port)}});
  ASSERT_TRUE(started(dir.path() / "korvanta.log", 1))
      << testing::read_file(dir.path() / "output.txt");
  sql(db, kBossAnd24Documents);

  std::atomic<bool> answered{false};
  net::HttpResponse exported;
  std::thread asking([&] {
    net::ClientOptions options;
    options.total_timeout = std::chrono::seconds(120);
    options.max_response_bytes = std::size_t{512} << 20;
    const net::HttpClient client(options);
    net::HttpRequest req;
    req.method = "GET";
    req.url = "http://127.0.0.1:" + std::to_string(port) +
              "/api/v1/exports/full?company_id=default";
    req.headers = {{"x-session-id", "s-boss"}};
    if (auto r = client.send(req)) exported = std::move(*r);
    answered = true;
  });
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (entries(folder).empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto building = entries(folder);

  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directory(elsewhere);
  const pid_t second = testing::spawn_server(
      elsewhere, {{"PATH", "/usr/bin:/bin"},
                  {"PORT", std::to_string(bench::free_port())},
                  {"DATABASE_URL", "sqlite:" + db.string()}});
  // Awaited for a minute at most: a second server that serves is ended by the test.
  int status = 0;
  bool stopped = false;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (!stopped && Clock::now() < until) {
    stopped = ::waitpid(second, &status, WNOHANG) == second;
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!stopped) testing::stop_server(second);
  const auto after = entries(folder);
  const bool still_building = !answered;
  asking.join();
  testing::stop_server(live);

  ASSERT_FALSE(building.empty()) << "the export was not seen in the folder";
  EXPECT_TRUE(stopped && WIFEXITED(status) && WEXITSTATUS(status) == 101) << status;
  EXPECT_EQ(testing::read_file(elsewhere / "output.txt"),
            "Failed to lock the database: " + db.string() + " is in use by another server\n");
  // Whatever the export had in the folder was still there once the second start had ended.
  if (still_building) {
    for (const auto& name : building)
      EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name;
  }
  EXPECT_EQ(exported.status, 200) << exported.body.substr(0, 300);
  EXPECT_GT(exported.body.size(), 24u * 4194304u);
  // A whole archive: it ends in the end record of its central directory.
  EXPECT_EQ(exported.body.size() > 22 ? exported.body.substr(exported.body.size() - 22, 4) : "",
            std::string("PK\x05\x06"));
}

// What SQLite writes for itself when a statement outgrows memory (here the statement journal of
// a long booking's removal) goes to the private folder, never to the system's: read from the
// server's open files while it runs.
TEST(TempFolder, SqlitesOwnFilesGoToThePrivateFolder) {
  testing::TempDir dir;
  const fs::path system_tmp = dir.path() / "system-tmp";
  fs::create_directory(system_tmp);
  const int port = bench::free_port();
  const pid_t pid = testing::spawn_server(
      dir.path(),
      {{"PATH", "/usr/bin:/bin"}, {"PORT", std::to_string(port)}, {"TMPDIR", system_tmp}});
  ASSERT_TRUE(started(dir.path() / "korvanta.log", 1))
      << testing::read_file(dir.path() / "output.txt");
  sql(dir.path() / "data" / "korvanta.db",
      std::string(kBoss) + "INSERT INTO ledger_accounts (company_id, id, "
      "description, account_type) VALUES ('default', '1100', 'Bank', 'Balance'), ('default', "
      "'4000', 'Huur', 'ProfitLoss'); INSERT INTO journals (company_id, id, description, "
      "journal_type) VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
  net::ClientOptions options;
  options.total_timeout = std::chrono::seconds(60);
  const net::HttpClient client(options);
  auto call = [&](const std::string& method, const std::string& target, std::string body) {
    net::HttpRequest req;
    req.method = method;
    req.url = "http://127.0.0.1:" + std::to_string(port) + target;
    req.headers = {{"x-session-id", "s-boss"}, {"content-type", "application/json"}};
    req.body = std::move(body);
    auto r = client.send(req);
    return r ? std::move(*r) : net::HttpResponse{};
  };
  // One booking of 4 000 lines: removing it changes far more pages than SQLite keeps in memory
  // for a statement's undo.
  std::string lines;
  for (int i = 0; i < 4000; ++i)
    lines += std::string(i ? "," : "") + R"({"line_nr":)" + std::to_string(i + 1) +
             R"(,"account_id":")" + (i % 2 ? "1100" : "4000") +
             R"(","effective_date":"2024-03-15","description":"regel )" + std::to_string(i) +
             R"(","amount":"1.00","debit_credit":")" + (i % 2 ? "Credit" : "Debit") + R"("})";
  const auto booked = call("POST", "/api/v1/journals/book",
                           R"({"company_id":"default","id":0,"journal_id":"MEMO",)"
                           R"("description":"lang","period_number":3,"fiscal_year":2024,)"
                           R"("date":"2024-03-15","lines":[)" + lines + "]}");
  ASSERT_EQ(booked.status, 200) << booked.body;
  const auto id_at = booked.body.find(R"("id":)");
  ASSERT_NE(id_at, std::string::npos) << booked.body;
  const std::string id = std::to_string(std::atoll(booked.body.c_str() + id_at + 5));

  std::atomic<bool> done{false};
  std::set<std::string> seen;
  std::thread watching([&] {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    while (!done) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(fds, ec)) {
        const auto target = fs::read_symlink(e.path(), ec);
        if (!ec && target.filename().string().starts_with("etilqs_")) seen.insert(target.string());
      }
    }
  });
  const int removed =
      call("DELETE", "/api/v1/transactions/delete?id=" + id + "&company_id=default", "").status;
  done = true;
  watching.join();
  testing::stop_server(pid);
  EXPECT_EQ(removed, 200);
  ASSERT_FALSE(seen.empty()) << "no file of SQLite's own was seen";
  const std::string folder = (dir.path() / "data" / "korvanta.db-tmp").string() + "/";
  for (const auto& name : seen) {
    EXPECT_TRUE(name.starts_with(folder)) << name;
    EXPECT_FALSE(name.starts_with(system_tmp.string())) << name;
  }
}

}  // namespace
}  // namespace korvanta
