// Mailbox intake: a poll of 200 unseen mails with a 200 KiB PDF each from dovecot on loopback
// (fetch, store with attachments, flag seen) against Python's imaplib fetching the same mails in
// the same run. Reports mails per second of both, and the poll's peak RSS growth beside the
// size of the mailbox (memory should follow a round of 50 mails, not the mailbox).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mailbox/poll.h"
#include "app/testing/server.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace korvanta;
using Clock = std::chrono::steady_clock;

constexpr int kMails = 200;
constexpr int kPdfBytes = 200 * 1024;

std::string tool(const char* rel) { return std::string(KORVANTA_SOURCE_DIR) + "/" + rel; }

// Runs a program; answers its standard output, or the first line once `until_ready`.
std::string run(std::vector<std::string> argv, pid_t* keep = nullptr) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[1]);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<std::size_t>(n));
    if (keep && out.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  if (keep) {
    *keep = pid;
  } else {
    ::waitpid(pid, nullptr, 0);
  }
  return out;
}

// The peak resident size since the last reset_peak_rss(), from /proc/self/status.
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

long rss_kib() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct Dovecot {
  testing::TempDir dir;
  pid_t pid = -1;
  int port = 0;
  Dovecot() {
    const std::string line =
        run({"/usr/bin/python3", tool("tests/mailbox/imap_server.py"), "dovecot",
             dir.path().string()},
            &pid);
    if (!line.starts_with("READY ")) throw std::runtime_error("dovecot did not start");
    port = std::stoi(line.substr(6));
    ::setenv("SSL_CERT_FILE", (dir.path() / "ca.pem").c_str(), 1);
  }
  ~Dovecot() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  std::string imap(const nlohmann::json& commands) {
    return run({"/usr/bin/python3", tool("tests/mailbox/imap_tool.py"),
                (dir.path() / "ca.pem").string(), std::to_string(port), "jan", "geheim",
                commands.dump()});
  }
};

void BM_PollVersusImaplib(benchmark::State& state) {
  Dovecot dovecot;
  nlohmann::json fill = nlohmann::json::array({{{"create", "Bench"}}});
  for (int i = 0; i < kMails; ++i)
    fill.push_back({{"append", "Bench"},
                    {"mail",
                     {{"from", "bon@shop.nl"},
                      {"subject", "Bon " + std::to_string(i)},
                      {"attachments",
                       {{{"name", "bon.pdf"}, {"type", "application/pdf"}, {"size", kPdfBytes}}}}}}});
  dovecot.imap(fill);

  testing::TestServer db;  // the seeded companies
  db.exec("INSERT INTO settings (company_id, key, value) VALUES ('default', 'mailbox_imap_host', "
          "'localhost'), ('default', 'mailbox_imap_username', 'jan'), ('default', "
          "'mailbox_imap_password', 'geheim'), ('default', 'mailbox_imap_folder', 'Bench') "
          "ON CONFLICT (company_id, key) DO UPDATE SET value = excluded.value");
  db.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', "
          "'mailbox_imap_port', ?1)",
          {std::to_string(dovecot.port)});

  db::Pool pool = db.pool();
  double ours = 0, python = 0;
  long growth = 0, python_rss = 0, peak = 0;
  for (auto _ : state) {
    reset_peak_rss();
    const long before = rss_kib();
    const auto start = Clock::now();
    auto answer = mailbox::poll_company(pool, master_key::Key{}, "default");
    ours = std::chrono::duration<double>(Clock::now() - start).count();
    peak = peak_rss_kib();
    growth = peak - before;
    if (!answer || answer->saved != kMails) state.SkipWithError("the poll did not store them all");
    state.SetIterationTime(ours);

    // The same mails, unseen again, for the baseline.
    nlohmann::json unseen = nlohmann::json::array();
    std::istringstream in(run({"/usr/bin/python3", tool("bench/mailbox_imaplib.py"),
                               (dovecot.dir.path() / "ca.pem").string(),
                               std::to_string(dovecot.port), "jan", "geheim", "Bench"}));
    int mails = 0;
    in >> python >> mails >> python_rss;
    if (mails != 0) state.SkipWithError("mails were left unseen");
    for (int uid = 1; uid <= kMails; ++uid) unseen.push_back({{"unseen", "Bench"}, {"uid", uid}});
    dovecot.imap(unseen);
    std::istringstream again(run({"/usr/bin/python3", tool("bench/mailbox_imaplib.py"),
                                  (dovecot.dir.path() / "ca.pem").string(),
                                  std::to_string(dovecot.port), "jan", "geheim", "Bench"}));
    again >> python >> mails >> python_rss;
    if (mails != kMails) state.SkipWithError("the baseline did not fetch them all");
  }
  state.counters["poll_mails_per_s"] = kMails / ours;
  state.counters["imaplib_mails_per_s"] = kMails / python;
  state.counters["poll_peak_rss_growth_MiB"] = growth / 1024.0;
  state.counters["imaplib_peak_rss_MiB"] = python_rss / 1024.0;
  state.counters["poll_peak_rss_MiB"] = peak / 1024.0;
  state.counters["mailbox_MiB"] = kMails * kPdfBytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_PollVersusImaplib)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
