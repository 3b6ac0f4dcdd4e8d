// Starts the real server executable in a temporary working directory with its own environment
// and checks what start-up leaves behind: files, log lines, database rows and fatal stops.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "../bench/free_port.h"
#include "ocr/fixture.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using korvanta::testing::read_file;

// An administrator signed in as session s-boss, and receipts read by tesseract; the statement
// goes on in the settings' list of values.
constexpr const char* kBossWithTesseract =
    "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('boss', 'boss', "
    "'x', 'Boss', 'Admin'); INSERT INTO user_groups (company_id, user_id, group_id) SELECT "
    "'default', 'boss', id FROM groups WHERE company_id = 'default' AND name = 'Admin'; INSERT "
    "INTO sessions (id, user_id, expires_at, verified) VALUES ('s-boss', 'boss', "
    "'2999-01-01T00:00:00+00:00', 1); INSERT OR REPLACE INTO settings (company_id, key, value) "
    "VALUES ('default', 'ocr_enabled', 'true'), ('default', 'ocr_engine', 'tesseract'), ";
using korvanta::testing::TempDir;
using korvanta::testing::write_file;
using Env = std::map<std::string, std::string>;

struct Outcome {
  int status = -1;  // exit status; -1 when the test ended the process
  std::string err;
};

pid_t spawn(const fs::path& cwd, Env env) {
  env.emplace("PATH", "/usr/bin:/bin");
  env.emplace("PORT", "0");  // tests run side by side
  std::vector<std::string> kv;
  for (const auto& [k, v] : env) kv.push_back(k + "=" + v);
  std::string exe = korvanta::testing::server_executable().string();
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> envp;
    for (auto& s : kv) envp.push_back(s.data());
    envp.push_back(nullptr);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::dup2(out, 1);
    char* argv[] = {exe.data(), nullptr};
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

// Runs the server until it has announced its address (then ends it) or until it stops itself.
// A start expected to stop is awaited to its end.
enum class Until { Announced, Stopped };
Outcome run_server(const fs::path& cwd, const Env& env, const fs::path& log_dir = {},
                   Until until = Until::Announced) {
  const fs::path log = (log_dir.empty() ? cwd : log_dir) / "korvanta.log";
  const std::size_t before = fs::exists(log) ? fs::file_size(log) : 0;
  pid_t pid = spawn(cwd, env);
  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      o.err = read_file(cwd / "stderr.txt");
      return o;
    }
    if (until == Until::Announced && fs::exists(log) &&
        read_file(log).find("in your browser", before) != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  o.err = read_file(cwd / "stderr.txt");
  return o;
}

// Starts the server and waits until it has announced its address; -1 when it stopped first.
// The caller ends it.
pid_t start_announced(const fs::path& cwd, const Env& env) {
  const fs::path log = cwd / "korvanta.log";
  pid_t pid = spawn(cwd, env);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    if (fs::exists(log) && read_file(log).find("in your browser") != std::string::npos) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

std::string query(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  std::string out;
  sqlite3_exec(
      h, sql.c_str(),
      [](void* acc, int n, char** vals, char**) {
        auto* s = static_cast<std::string*>(acc);
        for (int i = 0; i < n; ++i) *s += std::string(vals[i] ? vals[i] : "NULL") + "|";
        *s += "\n";
        return 0;
      },
      &out, nullptr);
  sqlite3_close(h);
  return out;
}

// Runs statements on the database of a stopped server; answers SQLite's result code.
int write(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    return SQLITE_CANTOPEN;
  }
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(h);
  return rc;
}

// Reads a copy of the database file made alone, as a backup by hand would: without the
// write-ahead log or anything else that lies beside it.
std::string query_alone(const fs::path& db, const std::string& sql) {
  TempDir elsewhere;
  fs::copy_file(db, elsewhere / "alone.db");
  return query(elsewhere / "alone.db", sql);
}

const char* kSeedSummary =
    "SELECT (SELECT COUNT(*) FROM companies), (SELECT COUNT(*) FROM bank_profiles WHERE "
    "is_builtin = 1), (SELECT COUNT(*) FROM settings WHERE company_id = 'default' AND "
    "description IS NOT NULL AND key NOT IN ('mailbox_filter_mode')), "
    "(SELECT COUNT(*) FROM permissions), (SELECT group_concat(id) FROM (SELECT id FROM groups "
    "ORDER BY id)), (SELECT COUNT(*) FROM group_permissions), (SELECT value FROM settings WHERE "
    "key = 'integrations_master_key')";

TEST(Startup, DefaultsAndASecondStartChangeNothing) {
  TempDir dir;
  auto first = run_server(dir.path(), {});
  ASSERT_EQ(first.status, -1) << first.err;
  const fs::path db = dir / "data" / "korvanta.db";
  ASSERT_TRUE(fs::exists(db));
  ASSERT_TRUE(fs::exists(dir / "korvanta.log"));
  // The database holds password hashes and the master key: this user only, log files included.
  for (const char* suffix : {"", "-wal", "-shm"})
    EXPECT_EQ(fs::status(db.string() + suffix).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << suffix;
  EXPECT_FALSE(fs::exists(dir / "data" / "korvanta.log"));

  const std::string summary = query(db, kSeedSummary);
  EXPECT_TRUE(summary.starts_with("2|10|80|27|")) << summary;
  EXPECT_NE(summary.find("|122|"), std::string::npos) << summary;
  const std::string key = query(db, "SELECT value FROM settings WHERE key = "
                                    "'integrations_master_key'");
  EXPECT_EQ(key.size(), 44u + 2u);  // 44 characters, "|" and the line feed

  const char* settings = "SELECT key, value, description FROM settings ORDER BY key";
  const std::string settings_before = query(db, settings);

  auto second = run_server(dir.path(), {});
  ASSERT_EQ(second.status, -1) << second.err;
  EXPECT_EQ(query(db, kSeedSummary), summary);
  // Every settings row of the first start is still there unchanged (schema scripts may add
  // rows of their own once companies exist).
  const std::string settings_after = query(db, settings);
  for (std::size_t pos = 0, nl; (nl = settings_before.find('\n', pos)) != std::string::npos;
       pos = nl + 1)
    EXPECT_NE(settings_after.find(settings_before.substr(pos, nl - pos + 1)), std::string::npos)
        << settings_before.substr(pos, nl - pos);

  // Every line of both starts has the line format; the second start appended.
  const std::string log = read_file(dir / "korvanta.log");
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (ERROR| WARN| INFO|DEBUG|TRACE) [a-z:_]+: .*)");
  std::size_t lines = 0, starts = 0;
  for (std::size_t pos = 0, nl; (nl = log.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    const std::string l = log.substr(pos, nl - pos);
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    ++lines;
    if (l.ends_with(" INFO korvanta: Korvanta v0.95.47 starting...")) ++starts;
  }
  EXPECT_EQ(starts, 2u);
  EXPECT_GE(lines, 10u);
  EXPECT_NE(log.find(" INFO korvanta: Database initialized at sqlite:./data/korvanta.db"),
            std::string::npos);
  EXPECT_NE(log.find(" INFO korvanta: Server listening on http://127.0.0.1:"), std::string::npos);
  EXPECT_NE(log.find(" INFO korvanta: Open http://127.0.0.1:"), std::string::npos);
}

TEST(Startup, ACleanStopLeavesEveryCommitInTheMainDatabaseFile) {
  TempDir dir;
  const pid_t pid = start_announced(dir.path(), {});
  ASSERT_GT(pid, 0) << read_file(dir / "stderr.txt");
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const fs::path db = dir / "data" / "korvanta.db";
  const fs::path wal = db.string() + "-wal";
  EXPECT_EQ(fs::exists(wal) ? fs::file_size(wal) : 0u, 0u);
  // The main file copied alone, as a backup by hand would, holds the seeded companies.
  fs::copy_file(db, dir / "copy.db");
  EXPECT_EQ(query(dir / "copy.db", "SELECT COUNT(*) FROM companies"), "2|\n");
}

void write_sql(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_busy_timeout(h, 10'000);
  char* err = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
  const std::string text = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(h);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// One request on a connection of its own: what came back until the server closed it or
// `wait` passed.
std::string http_call(int port, const std::string& request,
                      std::chrono::seconds wait = std::chrono::seconds(20)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    timeval tv{static_cast<time_t>(wait.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
      got.append(buf, static_cast<std::size_t>(n));
      if (got.find("\r\n\r\n") != std::string::npos) {
        const auto at = got.find("content-length: ");
        const auto head_end = got.find("\r\n\r\n") + 4;
        if (at != std::string::npos && at < head_end &&
            got.size() >= head_end + std::stoul(got.substr(at + 16)))
          break;
      }
    }
  }
  ::close(fd);
  return got;
}

std::string with_session(const std::string& method, const std::string& path,
                         const std::string& body = "",
                         const std::string& type = "application/json") {
  return method + " " + path + " HTTP/1.1\r\nhost: x\r\nx-session-id: s-boss\r\nconnection: close\r\n" +
         "content-type: " + type + "\r\ncontent-length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Whether the process has ended (gone, or a zombie waiting for its parent).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  const auto close = all.rfind(')');
  return all.empty() || (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z');
}

// A restart while a receipt's OCR program runs (it would run for two minutes): the stop ends the
// program, which holds none of the server's sockets anyway, and the new process takes the same
// port and answers.
TEST(Startup, ARestartDuringALongOcrRunComesBack) {
  TempDir dir;
  const int port = korvanta::bench::free_port();
  const fs::path program = dir / "slow-tesseract";
  write_file(program, "#!/bin/sh\ncase \"$1\" in --version) echo 'tesseract 9' >&2; exit 0;; esac\n"
                      "echo $$ > " + (dir / "ocr.pid").string() + "\nexec sleep 120\n");
  fs::permissions(program, fs::perms::owner_all);
  const pid_t first = start_announced(dir.path(), {{"PORT", std::to_string(port)}});
  ASSERT_GT(first, 0) << read_file(dir / "stderr.txt");
  write_sql(dir / "data" / "korvanta.db",
            std::string(kBossWithTesseract) + "('default', 'ocr_binary_path', '" +
                program.string() + "')");
  const std::string jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
  const std::string form = "--b\r\ncontent-disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\n\r\n" +
                           jpeg + "\r\n--b--\r\n";
  std::string upload_answer;
  std::thread upload([&] {
    upload_answer = http_call(port, with_session("POST", "/api/v1/ocr/extract", form,
                                                 "multipart/form-data; boundary=b"),
                              std::chrono::seconds(60));
  });
  for (int i = 0; i < 1000 && !fs::exists(dir / "ocr.pid"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pid written in full
  const pid_t ocr = std::atoi(read_file(dir / "ocr.pid").c_str());
  ASSERT_GT(ocr, 0) << read_file(dir / "korvanta.log");

  const std::string restart = http_call(port, with_session("POST", "/api/v1/settings/restart"));
  ASSERT_TRUE(restart.starts_with("HTTP/1.1 200")) << restart;
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  upload.join();
  EXPECT_TRUE(ended(ocr));

  // The successor announces the same port and answers on it.
  const std::string mark = "Server listening on http://127.0.0.1:" + std::to_string(port);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string log;
  for (;;) {
    log = read_file(dir / "korvanta.log");
    const auto at = log.find(mark);
    if (at != std::string::npos && log.find(mark, at + 1) != std::string::npos) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << log << read_file(dir / "stderr.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string monitor = http_call(port, with_session("GET", "/api/v1/monitor/status"));
  ASSERT_TRUE(monitor.starts_with("HTTP/1.1 200")) << monitor;
  const auto pid_at = monitor.find("\"pid\":");
  ASSERT_NE(pid_at, std::string::npos) << monitor;
  const pid_t second = std::atoi(monitor.c_str() + pid_at + 6);
  EXPECT_NE(second, first);
  ::kill(second, SIGTERM);
  for (int i = 0; i < 500 && !ended(second); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ended(second));
}

// Started as `make run` starts it, from a work folder with DATABASE_URL unset: the database and
// its private folder are named relative to that folder, while tesseract runs in a folder of its
// own and must still find the receipt and write its text where the server reads it.
TEST(Startup, TesseractReadsReceiptsWithTheDatabaseNamedRelativeToTheWorkFolder) {
  TempDir dir, files;
  const int port = korvanta::bench::free_port();
  const fs::path pdf = files / "receipt.pdf";
  write_file(pdf, korvanta::ocr_http::text_pdf({"Bakkerij De Molen", "Datum 12-03-2024",
                                                "Brood 10,00", "BTW 21% 2,10", "Totaal 12,10"},
                                               16, 150));
  korvanta::ocr_http::run("pdftoppm -r 150 -png -singlefile " + pdf.string() + " " +
                          (files / "receipt").string());
  const std::string png = read_file(files / "receipt.png");
  ASSERT_GT(png.size(), 100u);
  const pid_t pid = start_announced(dir.path(), {{"PORT", std::to_string(port)}});
  ASSERT_GT(pid, 0) << read_file(dir / "stderr.txt");
  const int closed = korvanta::bench::free_port();  // nothing listens there
  write_sql(dir / "data" / "korvanta.db",
            std::string(kBossWithTesseract) +
                "('default', 'pelvo_service_url', 'http://127.0.0.1:" + std::to_string(closed) +
                "'); INSERT INTO mailbox_messages (company_id, imap_uid, folder, received_at, "
                "status, attachment_count) VALUES ('default', 1, 'INBOX', "
            "'2024-05-01T08:00:00Z', 'pending', 1); INSERT INTO mailbox_attachments (message_id, "
            "filename, content_type, bytes) SELECT MAX(id), 'bon.png', 'image/png', X'" +
                [&] {
                  std::string hex;
                  for (const unsigned char c : png) {
                    hex += "0123456789ABCDEF"[c >> 4];
                    hex += "0123456789ABCDEF"[c & 15];
                  }
                  return hex;
                }() + "' FROM mailbox_messages");
  const std::string form = "--b\r\ncontent-disposition: form-data; name=\"file\"; "
                           "filename=\"bon.png\"\r\n\r\n" + png + "\r\n--b--\r\n";
  const std::string read = http_call(port, with_session("POST", "/api/v1/ocr/extract", form,
                                                        "multipart/form-data; boundary=b"),
                                     std::chrono::seconds(60));
  EXPECT_TRUE(read.starts_with("HTTP/1.1 200")) << read;
  EXPECT_NE(read.find(R"("source":"tesseract")"), std::string::npos) << read;
  EXPECT_NE(read.find(R"("total":"12.10")"), std::string::npos) << read;

  // A mailbox message while the service is away: its answer names the service's failure, the
  // program found beside it, and the message stays pending.
  const std::string processed = http_call(
      port, with_session("POST", "/api/v1/mailbox/messages/1/process?company_id=default"),
      std::chrono::seconds(60));
  EXPECT_TRUE(processed.starts_with("HTTP/1.1 400")) << processed;
  EXPECT_NE(processed.find(R"("error":"pelvo failed: )"), std::string::npos) << processed;
  EXPECT_EQ(query(dir / "data" / "korvanta.db", "SELECT status FROM mailbox_messages"),
            "pending|\n");
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

TEST(Startup, TheSoftDescriptorLimitIsRaisedToTheHardLimit) {
  rlimit mine{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &mine), 0);
  rlimit lowered{mine.rlim_max / 2, mine.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  TempDir dir;
  const pid_t pid = start_announced(dir.path(), {});
  ::setrlimit(RLIMIT_NOFILE, &mine);
  ASSERT_GT(pid, 0) << read_file(dir / "stderr.txt");
  // "Max open files  <soft>  <hard>  files"
  const std::string limits = read_file("/proc/" + std::to_string(pid) + "/limits");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  const auto at = limits.find("Max open files");
  ASSERT_NE(at, std::string::npos) << limits;
  std::istringstream line(limits.substr(at + std::string_view("Max open files").size()));
  std::string soft, hard;
  line >> soft >> hard;
  EXPECT_EQ(soft, std::to_string(mine.rlim_max));
  EXPECT_EQ(hard, std::to_string(mine.rlim_max));
}

// The first sweep of recurring_loop comes 10 s after start (0.1 s with the loop speed-up): it
// books a due recurring template, moves its dates and says so in the log, all by the local date.
TEST(Startup, TheFirstRecurringSweepBooksDueTemplates) {
  TempDir dir;
  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  const fs::path db = dir / "data" / "korvanta.db";
  const int rc = write(
      db,
      "INSERT INTO booking_templates (id, company_id, name, journal_id, lines, is_recurring, "
      "recurrence_interval, recurring_day, next_run_date) VALUES ('t-loop', 'default', 'Huur', "
      "'MEMO', '[{\"account_id\":\"4300\",\"description\":\"Huur\",\"amount\":\"10\","
      "\"debit_credit\":\"Debit\",\"relation_id\":null},{\"account_id\":\"1100\","
      "\"description\":\"Bank\",\"amount\":\"10\",\"debit_credit\":\"Credit\","
      "\"relation_id\":null}]', 1, 'weekly', NULL, date('now', 'localtime')); "
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('default', '4300', 'Huur', 'ProfitLoss'), ('default', '1100', 'Bank', 'Balance'); "
      "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
      "('default', 'MEMO', 'Memoriaal', 'Memorial')");
  ASSERT_EQ(rc, SQLITE_OK);

  const fs::path log = dir / "korvanta.log";
  const std::size_t before = fs::file_size(log);
  // The server's time zone is the test's, whose date('now', 'localtime') checks its dates.
  Env env{{"KORVANTA_LOOP_SPEEDUP", "100"}};
  if (const char* tz = std::getenv("TZ")) env.emplace("TZ", tz);
  pid_t pid = spawn(dir.path(), env);
  const std::string line =
      " INFO korvanta::templates: Recurring sweep: 1 template(s) processed for company default";
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = read_file(log).find(line, before) != std::string::npos;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(seen) << read_file(log).substr(before);
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM transactions WHERE company_id = 'default' AND "
                      "description = 'Vaste boeking — t-loop' AND date = "
                      "date('now', 'localtime')"),
            "1|\n");
  EXPECT_EQ(query(db, "SELECT next_run_date = date('now', 'localtime', '+7 days'), "
                      "last_run_date = date('now', 'localtime') FROM booking_templates"),
            "1|1|\n");
}

// A draft of an earlier release kept its provider account as a plain hash in its suggestion: the
// next start keys it into the event's mark, and a later start leaves the mark as it is.
TEST(Startup, PlainProviderAccountHashesAreKeyedOnce) {
  TempDir dir;
  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  const fs::path db = dir / "data" / "korvanta.db";
  const std::string plain(64, 'a');
  const std::string insert =
      "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
      "event_type, payload_json, processed_at, suggested_lines_json, match_status) VALUES ('e1', "
      "'i1', 'default', 'mollie', 'tr_1', 'payment.paid', '{}', '2025-01-01T00:00:00+00:00', "
      "'{\"date\":\"2025-01-01\",\"description\":\"x\",\"lines\":[],\"issues\":[],\"account\":\"" +
      plain + "\"}', 'confirmed')";
  ASSERT_EQ(write(db, insert), SQLITE_OK);
  const std::string read =
      "SELECT length(account_mark), account_mark <> '" + plain + "', json_type(suggested_lines_json, "
      "'$.account') IS NULL, account_mark FROM integration_events WHERE id = 'e1'";

  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  const std::string keyed = query(db, read);
  EXPECT_TRUE(keyed.starts_with("64|1|1|")) << keyed;
  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  EXPECT_EQ(query(db, read), keyed);
}

// A start month saved before the months were limited is kept, and each start names its company
// once.
TEST(Startup, AStoredStartMonthOfNoQuarterIsKeptAndNamedOnce) {
  TempDir dir;
  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  const fs::path db = dir / "data" / "korvanta.db";
  ASSERT_EQ(write(db,
                  "INSERT INTO companies (id, name) VALUES ('oud', 'Oud'), ('juli', 'Juli'); "
                  "INSERT INTO settings (company_id, key, value) VALUES ('oud', "
                  "'fiscal_year_start_month', '3'), ('juli', 'fiscal_year_start_month', '7')"),
            SQLITE_OK);
  const std::size_t before = fs::file_size(dir / "korvanta.log");
  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  const std::string log = read_file(dir / "korvanta.log").substr(before);
  const std::string line =
      "Company 'oud' keeps fiscal_year_start_month '3', which is none of 1, 4, 7 and 10";
  const auto at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("Company 'juli' keeps"), std::string::npos) << log;
  EXPECT_EQ(query(db, "SELECT company_id, value FROM settings WHERE key = "
                      "'fiscal_year_start_month' AND company_id IN ('oud', 'juli') ORDER BY 1"),
            "juli|7|\noud|3|\n");
}

TEST(Startup, ConfigFileSetsTheEnvironmentAndTheAdministrator) {
  TempDir dir;
  write_file(dir / "config.env",
             "# local settings\r\n DATABASE_URL = sqlite:./books/k.db \r\n"
             "ADMIN_PASSWORD=  s3cret pass\r\nKORVANTA_SINGLE_USER = yes\r\n");
  auto o = run_server(dir.path(), {{"DATABASE_URL", "sqlite:./ignored.db"}}, dir / "books");
  ASSERT_EQ(o.status, -1) << o.err;
  ASSERT_TRUE(fs::exists(dir / "books" / "k.db"));
  EXPECT_FALSE(fs::exists(dir / "ignored.db"));
  const std::string log = read_file(dir / "books" / "korvanta.log");
  EXPECT_NE(log.find("Admin account aangemaakt met het opgegeven wachtwoord"), std::string::npos);
  EXPECT_NE(log.find("Single-user mode enabled (KORVANTA_SINGLE_USER)"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  const std::string user = query(dir / "books" / "k.db",
                                 "SELECT u.username, u.password_hash LIKE '$argon2id$v=19$%', "
                                 "(SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.id = "
                                 "ug.group_id WHERE ug.user_id = u.id AND g.name = 'Admin') "
                                 "FROM users u");
  EXPECT_EQ(user, "admin|1|1|\n");

  // A later start, with the password or without, finds the administrator and says nothing of
  // making one or of the first-run wizard.
  auto count = [&](std::string_view text) {
    const std::string all = read_file(dir / "books" / "korvanta.log");
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  };
  ASSERT_EQ(run_server(dir.path(), {}, dir / "books").status, -1);
  write_file(dir / "config.env", "DATABASE_URL=sqlite:./books/k.db\n");
  ASSERT_EQ(run_server(dir.path(), {}, dir / "books").status, -1);
  EXPECT_EQ(count("Admin account aangemaakt met het opgegeven wachtwoord"), 1u);
  EXPECT_EQ(count("Geen ADMIN_PASSWORD gezet en geen users"), 0u);
  EXPECT_EQ(count("Database initialized at"), 3u);
}

// An administrator that an earlier release left without his access to default (its rows were
// written one by one) gets it back at the next start.
TEST(Startup, AnAdministratorWithoutAccessToDefaultGetsItBack) {
  TempDir dir;
  ASSERT_EQ(run_server(dir.path(), {{"ADMIN_PASSWORD", "geheim-1"}}).status, -1);
  const fs::path db = dir / "data" / "korvanta.db";
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  ASSERT_EQ(sqlite3_exec(h, "DELETE FROM user_companies", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(h);
  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  EXPECT_EQ(query(db, "SELECT u.username, uc.company_id FROM users u JOIN user_companies uc ON "
                      "uc.user_id = u.id"),
            "admin|default|\n");
  EXPECT_NE(read_file(dir / "korvanta.log")
                .find("Admin account had no access to company default; access restored"),
            std::string::npos);
}

TEST(Startup, SingleUserIsRefusedOffLoopback) {
  TempDir dir;
  auto o = run_server(dir.path(), {{"KORVANTA_SINGLE_USER", "1"}, {"KORVANTA_BIND", "0.0.0.0"}});
  ASSERT_EQ(o.status, -1) << o.err;
  const std::string log = read_file(dir / "korvanta.log");
  EXPECT_NE(log.find("ERROR korvanta: Single-user mode refused"), std::string::npos);
  EXPECT_EQ(log.find("Single-user mode enabled"), std::string::npos);
  EXPECT_EQ(query(dir / "data" / "korvanta.db", "SELECT COUNT(*) FROM users"), "0|\n");
}

TEST(Startup, FatalStopsWriteTheirTextAndExit101) {
  TempDir dir;
  // A listening socket makes the bind fail.
  int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string busy_port = std::to_string(ntohs(a.sin_port));

  // A database folder below a file; a lock file that stands as a folder.
  write_file(dir / "blocker", "");
  const std::string below_a_file = (dir / "blocker" / "missing" / "korvanta.db").string();
  fs::create_directories(dir / "held" / "k.db.lock");

  struct Case {
    Env env;
    std::string text;
    std::string log = "korvanta.log";  // where the log lands, below the working folder
  };
  const std::vector<Case> cases{
      {{{"DATABASE_URL", "sqlite:/proc/no/such/dir/k.db"}},
       "Failed to connect to database: /proc/no/such/dir/k.db: No such file or directory\n"},
      {{{"DATABASE_URL", "sqlite:" + below_a_file}},
       "Failed to connect to database: " + below_a_file + ": Not a directory\n"},
      // No file can be made there, not even by root; its log goes to standard output.
      {{{"DATABASE_URL", "sqlite:/sys/korvanta.db"}, {"NO_COLOR", "1"}},
       "Failed to connect to database: /sys/korvanta.db: Permission denied\n",
       "stdout.txt"},
      {{{"DATABASE_URL", "sqlite:" + (dir / "held" / "k.db").string()}},
       "Failed to lock the database: " + (dir / "held" / "k.db.lock").string() +
           ": Is a directory\n",
       "held/korvanta.log"},
      {{{"KORVANTA_BIND", "0.0.0.0 # remark"}},
       "KORVANTA_BIND must be a valid IP address (e.g. 127.0.0.1 or 0.0.0.0): "},
      {{{"PORT", busy_port}}, "Failed to bind address: "},
      {{{"KORVANTA_TRUSTED_PROXIES", "10.0.0.0/8, proxy.example"}},
       "KORVANTA_TRUSTED_PROXIES must be a list of IP addresses or CIDR ranges: not an IP "
       "address or CIDR range: proxy.example"},
  };
  for (const auto& c : cases) {
    auto o = run_server(dir.path(), c.env, {}, Until::Stopped);
    EXPECT_EQ(o.status, 101) << c.text;
    EXPECT_TRUE(o.err.starts_with(c.text)) << o.err;
    // The same line is in the log, as an error event, before the process ended.
    EXPECT_NE(read_file(dir / c.log).find("ERROR korvanta: " + o.err), std::string::npos)
        << c.text;
  }
  // Neither stop on the folder made anything there.
  EXPECT_FALSE(fs::exists(dir / "blocker" / "missing"));
  EXPECT_FALSE(fs::exists("/sys/korvanta.db.lock"));
  ::close(busy);
  // The bind was tried again, for its 10 seconds, before it gave up.
  EXPECT_NE(read_file(dir / "korvanta.log")
                .find("Address 127.0.0.1:" + busy_port + " is in use; trying again for up to 10 s"),
            std::string::npos);
  // The failed bind announced nothing.
  EXPECT_EQ(read_file(dir / "korvanta.log").find("Server listening on http://127.0.0.1:" + busy_port),
            std::string::npos);

  // A stored master key of the wrong length stops the next start; what ran before stays.
  const fs::path db = dir / "data" / "korvanta.db";
  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  sqlite3_exec(h, "UPDATE settings SET value = 'AAAAAAAAAAAAAAAAAAAAAA==' WHERE key = "
                  "'integrations_master_key'", nullptr, nullptr, nullptr);
  sqlite3_close(h);
  auto o = run_server(dir.path(), {}, {}, Until::Stopped);
  EXPECT_EQ(o.status, 101);
  EXPECT_EQ(o.err,
            "integraties: master-key initialisatie mislukt: Crypto(\"master-key has wrong length "
            "16 (expected 32)\")\n");
  EXPECT_NE(read_file(dir / "korvanta.log").find("ERROR korvanta: " + o.err),
            std::string::npos);
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM companies"), "2|\n");
}

TEST(Startup, ADatabaseLockedByAnotherWriterStopsStartUpOnceAndUntouched) {
  TempDir dir;
  const fs::path db = dir / "data" / "korvanta.db";
  ASSERT_NE(run_server(dir.path(), {}).status, 101);  // a database from an earlier start
  TempDir empty;
  fs::create_directories(empty / "data");
  write_file(empty / "data" / "korvanta.db", "");  // a database file with nothing in it yet
  for (const fs::path& cwd : {dir.path(), empty.path()}) {
    const fs::path file = cwd / "data" / "korvanta.db";
    // Read first: closing any descriptor of the file would drop this process's locks on it.
    const auto before = read_file(file);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // One wait of the busy time-out (10 s); a wait per schema statement outlasts the minute
    // that run_server gives a start before it ends the process.
    auto o = run_server(cwd, {}, {}, Until::Stopped);
    EXPECT_EQ(o.status, 101) << cwd;
    EXPECT_EQ(o.err, "Failed to connect to database: database is locked\n") << cwd;
    EXPECT_TRUE(read_file(file) == before) << cwd;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  }
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM companies"), "2|\n");
}

// An audit row the live database's last stop kept for it: it belongs to the books replaced.
const std::string kKeptRowOfReplacedBooks =
    R"({"timestamp":"2026-01-05 10:00:00","row":{"company_id":"default","user_id":null,)"
    R"("action":"POST","entity_type":"journals","entity_id":"replaced","details":null}})"
    "\n";

// A restored database waiting beside the live one, marked so that it can be told apart.
void write_pending_restore(const fs::path& data) {
  sqlite3* h = nullptr;
  sqlite3_open((data / "pending_restore.db").c_str(), &h);
  sqlite3_exec(h, "CREATE TABLE restored_marker(x); INSERT INTO restored_marker VALUES (42);",
               nullptr, nullptr, nullptr);
  sqlite3_close(h);
}

// The names of the copies the activations set aside in the folder, and of their companions.
std::vector<std::string> set_aside_in(const fs::path& data) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().filename().string().starts_with("pre_restore_"))
      out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Startup, PendingRestoreReplacesTheLiveDatabaseAndItsLog) {
  TempDir dir;
  ASSERT_EQ(run_server(dir.path(), {}).status, -1);  // killed: -wal and -shm stay behind
  const fs::path data = dir / "data";
  ASSERT_TRUE(fs::exists(data / "korvanta.db-wal"));

  write_pending_restore(data);
  write_file(data / "korvanta.db-audit", kKeptRowOfReplacedBooks);

  auto o = run_server(dir.path(), {});
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_FALSE(fs::exists(data / "pending_restore.db"));
  EXPECT_EQ(query(data / "korvanta.db", "SELECT x FROM restored_marker"), "42|\n");
  // The restored database was seeded by this start.
  EXPECT_EQ(query(data / "korvanta.db", "SELECT COUNT(*) FROM companies"), "2|\n");

  const auto aside = set_aside_in(data);
  ASSERT_EQ(aside.size(), 4u);
  EXPECT_EQ(aside[1], aside[0] + "-audit");
  EXPECT_EQ(aside[2], aside[0] + "-shm");
  EXPECT_EQ(aside[3], aside[0] + "-wal");
  // The log was written into the file before it was moved: the file alone is whole.
  EXPECT_EQ(query_alone(data / aside[0], "SELECT COUNT(*) FROM companies"), "2|\n");
  EXPECT_EQ(fs::file_size(data / aside[3]), 0u);
  EXPECT_EQ(read_file(data / aside[1]), kKeptRowOfReplacedBooks);
  EXPECT_FALSE(fs::exists(data / "korvanta.db-audit"));
  EXPECT_EQ(query(data / "korvanta.db", "SELECT COUNT(*) FROM audit_log WHERE entity_id = 'replaced'"),
            "0|\n");
  const std::string log = read_file(dir / "korvanta.log");
  EXPECT_NE(log.find("Huidige database bewaard als"), std::string::npos);
  EXPECT_NE(log.find("Pending restore geactiveerd — nieuwe live database: ./data/korvanta.db"),
            std::string::npos);
}

// A kill right after the activation moved the live file aside leaves the replaced books whole in
// one place: the copy, opened alone, holds the bookings that only the live log held, and the next
// start puts what stayed at the live name beside it, under its stamp, and makes the restore live.
TEST(Startup, AnActivationKilledAfterItsFirstRenameLeavesTheReplacedBooksWhole) {
  TempDir dir;
  const fs::path data = dir / "data";
  const fs::path live = data / "korvanta.db";
  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  {  // five bookings that only the write-ahead log holds, as a crash right after them leaves it
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(live.c_str(), &h), SQLITE_OK);
    sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::string sql = "PRAGMA wal_autocheckpoint=0;";
    for (int id = 9001; id <= 9005; ++id)
      sql += "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
             "fiscal_year, date) VALUES ('default', " + std::to_string(id) +
             ", 'MEMO', 'only in the log', 1, 2026, '2026-01-05');";
    const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(h);
    ASSERT_EQ(rc, SQLITE_OK);
  }
  const std::string bookings =
      "SELECT COUNT(*) FROM transactions WHERE description = 'only in the log'";
  ASSERT_EQ(query_alone(live, bookings), "0|\n");
  write_file(data / "korvanta.db-audit", kKeptRowOfReplacedBooks);
  write_pending_restore(data);

  auto o = run_server(dir.path(), {{"KORVANTA_KILL_ACTIVATION_AFTER_FIRST_RENAME", "1"}}, {},
                      Until::Stopped);
  ASSERT_EQ(o.status, -2) << o.err;  // ended by a signal
  ASSERT_FALSE(fs::exists(live));
  ASSERT_TRUE(fs::exists(data / "pending_restore.db"));
  for (const char* suffix : {"-audit", "-shm", "-wal"})  // parted from the file they belong to
    ASSERT_TRUE(fs::exists(data / (std::string("korvanta.db") + suffix))) << suffix;
  const auto parted = set_aside_in(data);
  ASSERT_EQ(parted.size(), 1u);
  EXPECT_EQ(query_alone(data / parted[0], bookings), "5|\n");

  o = run_server(dir.path(), {});
  ASSERT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(set_aside_in(data), (std::vector<std::string>{parted[0], parted[0] + "-audit",
                                                          parted[0] + "-shm",
                                                          parted[0] + "-wal"}));
  EXPECT_EQ(read_file(data / (parted[0] + "-audit")), kKeptRowOfReplacedBooks);
  EXPECT_EQ(query_alone(data / parted[0], bookings), "5|\n");
  EXPECT_FALSE(fs::exists(data / "pending_restore.db"));
  EXPECT_EQ(query(live, "SELECT x FROM restored_marker"), "42|\n");
  EXPECT_EQ(query(live, "SELECT COUNT(*) FROM audit_log WHERE entity_id = 'replaced'"), "0|\n");
}

// A listening socket on a free port of loopback; closed by the caller.
int held_port(std::string& port) {
  int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(held, 1) != 0)
    return -1;
  socklen_t len = sizeof a;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
  port = std::to_string(ntohs(a.sin_port));
  return held;
}

// Every file and directory below `dir` with its size, but the output files the test itself
// opens for the process.
std::map<std::string, std::uintmax_t> files_below(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (name == "stderr.txt" || name == "stdout.txt") continue;
    out[name] = e.is_regular_file() ? e.file_size() : 0;
  }
  return out;
}

// A restore waiting in `data` for the next start, with a table of its own.
void place_pending_restore(const fs::path& data) {
  sqlite3* h = nullptr;
  sqlite3_open((data / "pending_restore.db").c_str(), &h);
  sqlite3_exec(h, "CREATE TABLE restored_marker(x);", nullptr, nullptr, nullptr);
  sqlite3_close(h);
}

// A process that cannot get its port stops before it touches its data: in a folder of its own it
// leaves nothing but its log, and beside a live database with a restore waiting it activates
// nothing and changes no file.
TEST(Startup, AHeldPortStopsTheStartBeforeItTouchesItsData) {
  TempDir dir;
  std::string port;
  const int held = held_port(port);
  ASSERT_GE(held, 0);
  auto o = run_server(dir.path(), {{"PORT", port}}, {}, Until::Stopped);
  EXPECT_EQ(o.status, 101);
  EXPECT_TRUE(o.err.starts_with("Failed to bind address: ")) << o.err;
  auto left = files_below(dir.path());
  EXPECT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.contains("korvanta.log"));

  ASSERT_EQ(run_server(dir.path(), {}).status, -1);
  const fs::path data = dir / "data";
  place_pending_restore(data);
  const std::string live_bytes = read_file(data / "korvanta.db");
  auto before = files_below(data);
  o = run_server(dir.path(), {{"PORT", port}}, {}, Until::Stopped);
  EXPECT_EQ(o.status, 101);
  EXPECT_EQ(files_below(data), before);
  EXPECT_EQ(read_file(data / "korvanta.db"), live_bytes);
  EXPECT_EQ(read_file(dir / "korvanta.log").find("Pending restore geactiveerd"), std::string::npos);
  ::close(held);
}

// One server per database file, whatever name reaches it: a second start through a symbolic link
// to the live file, a hard link beside it, a link to its folder or a path through ".." stops
// before it touches anything of the live server's, the restore waiting beside it included.
TEST(Startup, ASecondStartThroughAnyNameOfTheLiveFileStopsAndTouchesNothing) {
  TempDir dir;
  const pid_t live = start_announced(dir.path(), {});
  ASSERT_GT(live, 0) << read_file(dir / "stderr.txt");
  const fs::path data = dir / "data";
  place_pending_restore(data);
  const std::string pending = read_file(data / "pending_restore.db");
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_symlink(data / "korvanta.db", elsewhere / "link.db");
  fs::create_hard_link(data / "korvanta.db", data / "hard.db");
  fs::create_directory_symlink(data, dir / "linked");
  const auto names = [](const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& [name, size] : files_below(folder)) out.insert(name);
    return out;
  };
  auto expected = names(data);
  // What the second starts make of their own: the hard link's lock file and their log.
  expected.insert({"hard.db.lock", "korvanta.log"});

  for (const fs::path& name : {elsewhere / "link.db", data / "hard.db",
                               dir / "linked" / "korvanta.db",
                               elsewhere / ".." / "data" / "korvanta.db"}) {
    auto o = run_server(elsewhere, {{"DATABASE_URL", "sqlite:" + name.string()}}, {},
                        Until::Stopped);
    EXPECT_EQ(o.status, 101) << name;
    EXPECT_EQ(o.err, "Failed to lock the database: " + name.string() +
                         " is in use by another server\n");
  }
  // Below the folder too: the live server's temporary folder as it was.
  EXPECT_EQ(names(data), expected);
  EXPECT_TRUE(read_file(data / "pending_restore.db") == pending);
  for (const char* companion : {"link.db-wal", "link.db-shm", "link.db-tmp", "link.db-audit"})
    EXPECT_FALSE(fs::exists(elsewhere / companion)) << companion;
  // The live server's log holds its own start alone.
  const std::string log = read_file(dir / "korvanta.log");
  EXPECT_NE(log.find("starting..."), std::string::npos);
  EXPECT_EQ(log.find("starting..."), log.rfind("starting..."));
  ::kill(live, SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A database file that the start makes, itself or through the pool for a URL with options, is
// locked as the file of one that stood before.
TEST(Startup, ADatabaseFileMadeByTheStartIsLockedWhileItServes) {
  for (const std::string name : {"plain.db", "options.db?mode=rwc"}) {
    TempDir dir;
    const fs::path file = dir / name.substr(0, name.find('?'));
    const pid_t live =
        start_announced(dir.path(), {{"DATABASE_URL", "sqlite:" + (dir / name).string()}});
    ASSERT_GT(live, 0) << name << ": " << read_file(dir / "stderr.txt");
    const int other = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(other, 0) << name;
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << name;
    EXPECT_EQ(errno, EWOULDBLOCK) << name;
    ::close(other);  // no SQLite connection of this process has the file open
    ::kill(live, SIGTERM);
    ::waitpid(live, nullptr, 0);
  }
}

// A setting that stops the start is read before the port: with the port held by another process,
// a CORS list with a wildcard in it is what stops the start, which leaves nothing but its log.
TEST(Startup, ACorsListWithAWildcardStopsTheStartBeforeThePortOpens) {
  TempDir dir;
  std::string port;
  const int held = held_port(port);
  ASSERT_GE(held, 0);
  auto o = run_server(dir.path(), {{"PORT", port}, {"KORVANTA_CORS_ORIGINS", "http://a.example, *"}},
                      {}, Until::Stopped);
  ::close(held);
  EXPECT_EQ(o.status, 101);
  const std::string line =
      "Invalid KORVANTA_CORS_ORIGINS: \"*\" is only allowed as the whole value, not inside a list";
  EXPECT_EQ(o.err, line + "\n");
  const auto left = files_below(dir.path());
  EXPECT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.contains("korvanta.log"));
  const std::string log = read_file(dir / "korvanta.log");
  EXPECT_NE(log.find("ERROR korvanta: " + line + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("is in use"), std::string::npos) << log;
}

}  // namespace
