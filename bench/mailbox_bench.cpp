// Mailbox intake: a poll of 200 unseen mails with a 200 KiB PDF each from dovecot on loopback
// (fetch, store with attachments, flag seen) against Python's imaplib fetching the same mails in
// the same run. Reports mails per second of both, and the poll's peak RSS growth beside the
// size of the mailbox (memory should follow one mail, not the mailbox).
//
// Beside it: the peak memory of one poll of 50 mails of about 15 MiB each (it should stay within
// a few times the largest allowed mail, 25 MiB), and the latency of GET /auth/me on a server of
// the product's 16 workers while 24 companies' polls meet a mail server that never answers
// SELECT, against the same requests on the idle server.
//
// And the mail loop's delay for a live company behind 20 companies whose mail servers stay
// silent (ten accept and never speak, ten log in and never answer SELECT; each poll of them
// hangs the full limit of 15 s or 60 s), against the same company alone: from a mail's arrival
// just after a poll to its place in the queue (aim: the interval plus 5 s at most), and from
// the loop's start, when every company is due at once, to the live company's first mail. The
// same behind 16 companies whose servers trickle (eight send a byte every 400 ms, eight answer
// each command just inside the 60 s limit; aim: the interval plus 15 s at most).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <chrono>
#include <filesystem>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "app/web_app.h"
#include "http/server.h"
#include "mailbox/imap.h"
#include "mailbox/mail_loop.h"
#include "mailbox/poll.h"
#include "testing/http_client.h"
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

// A new folder of `mails` receipts, each with one PDF of `pdf_bytes`.
void fill_folder(Dovecot& dovecot, const std::string& folder, int mails, int pdf_bytes) {
  nlohmann::json fill = nlohmann::json::array({{{"create", folder}}});
  for (int i = 0; i < mails; ++i)
    fill.push_back({{"append", folder},
                    {"mail",
                     {{"from", "bon@shop.nl"},
                      {"subject", "Bon " + std::to_string(i)},
                      {"attachments",
                       {{{"name", "bon.pdf"}, {"type", "application/pdf"}, {"size", pdf_bytes}}}}}}});
  dovecot.imap(fill);
}

void configure(testing::TestServer& db, const std::string& company, int port,
               const std::string& folder) {
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"mailbox_imap_host", "localhost"},
                                                        {"mailbox_imap_username", "jan"},
                                                        {"mailbox_imap_password", "geheim"},
                                                        {"mailbox_imap_folder", folder},
                                                        {"mailbox_imap_port", std::to_string(port)}})
    db.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
            {company, key, value});
}

void BM_PollVersusImaplib(benchmark::State& state) {
  Dovecot dovecot;
  fill_folder(dovecot, "Bench", kMails, kPdfBytes);

  testing::TestServer db;  // the seeded companies
  configure(db, "default", dovecot.port, "Bench");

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

// 50 mails of about 15 MiB (an 11 MiB PDF, base64 in the mail) in one poll: the peak resident
// growth of the process while the poll fetches and stores them.
void BM_PollOfLargeMails(benchmark::State& state) {
  constexpr int kLarge = 50;
  constexpr int kAttachment = 11 * 1024 * 1024;
  Dovecot dovecot;
  fill_folder(dovecot, "Large", kLarge, kAttachment);
  testing::TestServer db;
  configure(db, "default", dovecot.port, "Large");
  db::Pool pool = db.pool();
  long growth = 0, before = 0;
  double seconds = 0;
  for (auto _ : state) {
    reset_peak_rss();
    before = rss_kib();
    const auto start = Clock::now();
    auto answer = mailbox::poll_company(pool, master_key::Key{}, "default");
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    growth = peak_rss_kib() - before;
    if (!answer || answer->saved != kLarge) state.SkipWithError("the poll did not store them all");
    state.SetIterationTime(seconds);
  }
  const double mail_mib = (kAttachment * 4.0 / 3.0) / (1024.0 * 1024.0);
  state.counters["mails"] = kLarge;
  state.counters["mail_MiB"] = mail_mib;
  state.counters["mailbox_MiB"] = kLarge * mail_mib;
  state.counters["poll_peak_rss_growth_MiB"] = growth / 1024.0;
  state.counters["growth_per_largest_allowed_mail"] =
      growth / 1024.0 / (mailbox::ImapLimits{}.max_message_bytes / (1024.0 * 1024.0));
}
BENCHMARK(BM_PollOfLargeMails)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

struct Silent {
  testing::TempDir own;
  std::filesystem::path dir;
  pid_t pid = -1;
  int port = 0;
  // In `beside`'s directory the server shows the certificate of that directory's test CA.
  explicit Silent(const std::filesystem::path& beside = {}, const char* mode = "select_hangs")
      : dir(beside.empty() ? own.path() : beside) {
    const std::string line = run({"/usr/bin/python3", tool("tests/mailbox/imap_server.py"),
                                  "scripted", dir.string(), mode},
                                 &pid);
    if (!line.starts_with("READY ")) throw std::runtime_error("the silent server did not start");
    port = std::stoi(line.substr(6));
  }
  ~Silent() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

std::string request_text(const std::string& method, const std::string& target,
                         const std::string& session, const std::string& body = "") {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nx-session-id: " +
                  session + "\r\nConnection: close\r\n";
  if (!body.empty())
    r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n";
  return r + "\r\n" + body;
}

// p50 and p99 of `n` requests of GET /auth/me, in milliseconds, each on a new connection.
std::pair<double, double> me_latency(std::uint16_t port, const std::string& session, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto start = Clock::now();
    testing::RawClient client(port);
    auto r = client.request(request_text("GET", "/api/v1/auth/me", session));
    if (r.status != 200) throw std::runtime_error("/auth/me answered " + std::to_string(r.status));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// The product's worker count (16) on the in-process server's database; 24 companies poll a
// server that logs in and never answers SELECT while another user asks /auth/me.
void BM_AuthMeWhileSilentPollsHang(benchmark::State& state) {
  constexpr int kCompanies = 24;
  constexpr int kRequests = 2000;
  auto silent = std::make_unique<Silent>();
  const std::filesystem::path selects = silent->dir / "select.log";
  ::setenv("SSL_CERT_FILE", (silent->dir / "ca.pem").c_str(), 1);
  mailbox::imap_limits().command = std::chrono::milliseconds(120'000);
  testing::TestServer db;
  const auto admin = db.login(db.add_user("root", "default", "Admin"));
  const auto other = db.login(db.add_user("anna", "default", "Boekhouder"));
  for (int i = 0; i < kCompanies; ++i) {
    const std::string id = "c" + std::to_string(i);
    db.add_company(id, "Bedrijf " + std::to_string(i));
    configure(db, id, silent->port, "INBOX");
  }
  auto server = testing::start_api_server(db.state(), app::build_api_router(db.state()),
                                          http::ServerOptions{}.worker_threads);
  const std::uint16_t port = server->port();

  double idle_p50 = 0, idle_p99 = 0, busy_p50 = 0, busy_p99 = 0, refused_ms = 0;
  int refused = 0, hanging = 0;
  for (auto _ : state) {
    std::tie(idle_p50, idle_p99) = me_latency(port, other.session_id, kRequests);

    std::atomic<int> answered_503{0};
    std::atomic<double> slowest_503{0};
    std::vector<std::thread> polls;
    for (int i = 0; i < kCompanies; ++i) {
      const std::string id = "c" + std::to_string(i);
      polls.emplace_back([&, id] {
        const auto start = Clock::now();
        testing::RawClient client(port);
        client.set_receive_timeout(std::chrono::milliseconds(300'000));
        const std::string body = R"({"company_id":")" + id + R"("})";
        try {
          auto r = client.request(
              request_text("POST", "/api/v1/mailbox/poll-now?company_id=" + id, admin.session_id,
                           body));
          if (r.status == 503) {
            ++answered_503;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            for (double seen = slowest_503; ms > seen && !slowest_503.compare_exchange_weak(seen, ms);) {
            }
          }
        } catch (const std::exception&) {
        }
      });
    }
    // Every poll that was let on is waiting on SELECT before the measurement starts.
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(selects);
      int lines = 0;
      for (std::string l; std::getline(in, l);) ++lines;
      if (lines + answered_503 >= kCompanies) {
        hanging = lines;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::tie(busy_p50, busy_p99) = me_latency(port, other.session_id, kRequests);
    refused = answered_503;
    refused_ms = slowest_503;
    silent.reset();  // its end closes the hanging polls' connections, and they answer
    for (auto& t : polls) t.join();
    testing::stop_api_server(*server);
  }
  state.counters["idle_me_p50_ms"] = idle_p50;
  state.counters["idle_me_p99_ms"] = idle_p99;
  state.counters["busy_me_p50_ms"] = busy_p50;
  state.counters["busy_me_p99_ms"] = busy_p99;
  state.counters["polls_hanging"] = hanging;
  state.counters["polls_refused_503"] = refused;
  state.counters["slowest_503_ms"] = refused_ms;
}
BENCHMARK(BM_AuthMeWhileSilentPollsHang)->Iterations(1)->Unit(benchmark::kMillisecond);

// The loop's turns on a thread, each wait divided by the speed-up as the loops' seam does.
class LoopDriver {
 public:
  LoopDriver(mailbox::MailLoop& loop, db::Pool pool, unsigned speedup)
      : thread_([&loop, pool, speedup, this](std::stop_token stop) mutable {
          while (!stop.stop_requested()) {
            const auto wait = loop.turn(pool, master_key::Key{}, speedup) / speedup;
            std::unique_lock lock(mutex_);
            woken_.wait_for(lock, stop, wait, [] { return false; });
          }
        }) {}

 private:
  std::mutex mutex_;
  std::condition_variable_any woken_;
  std::jthread thread_;
};

std::string silent_company(int i) { return (i < 10 ? "s0" : "s") + std::to_string(i); }

// The servers of the companies polled beside the live one: the first half of the companies on a
// server of the first kind, the other half on one of the second.
struct SilentServers {
  Silent first, second;
  int companies;
  SilentServers(const std::filesystem::path& beside, const char* first_kind,
                const char* second_kind, int count)
      : first(beside, first_kind), second(beside, second_kind), companies(count) {}
  int port_of(int company) const { return company <= companies / 2 ? first.port : second.port; }
};

struct LiveDelays {
  double first = 0;  // from the loop's start, every company due at once, to the first mail queued
  double next = 0;   // from a mail's arrival just after that poll until the next one queues it
};

// The live company's delays, the `companies` others polled beside it or not at all. `silent`
// goes before the loop does, and the hanging polls end with its connections.
LiveDelays live_delay(Dovecot& dovecot, testing::TestServer& db,
                  std::unique_ptr<SilentServers> silent, int companies, unsigned speedup,
                  const std::string& folder) {
  for (int i = 1; i <= companies; ++i)
    db.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, "
            "'mailbox_enabled', ?2)",
            {silent_company(i), std::string(silent ? "true" : "false")});
  auto queued = [&] {
    return db.pool().fetch_one("SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'zlive'")
        ->i64(0)
        .value_or(-1);
  };
  auto wait_for = [&](std::int64_t n) {
    const auto start = Clock::now();
    while (queued() < n) {
      if (Clock::now() - start > std::chrono::minutes(10)) throw std::runtime_error("never queued");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  auto mail = [&](const std::string& subject) {
    dovecot.imap(nlohmann::json::array(
        {{{"append", folder},
          {"mail",
           {{"from", "bon@shop.nl"},
            {"subject", subject},
            {"attachments", {{{"name", "bon.pdf"}, {"type", "application/pdf"}, {"size", 1000}}}}}}}}));
  };
  const std::int64_t before = queued();
  mail("Eerste");
  LiveDelays delays;
  mailbox::MailLoop loop;
  std::optional<LoopDriver> driver(std::in_place, loop, db.pool(), speedup);
  delays.first = wait_for(before + 1);
  mail("Tweede");
  delays.next = wait_for(before + 2);
  driver.reset();
  silent.reset();
  return delays;
}

// The live company on an interval of one minute (15 s under the speed-up) behind `companies`
// others on servers of the two kinds, against the same company alone; `kind` names the others
// in the counters.
void live_company_behind(benchmark::State& state, const char* first_kind, const char* second_kind,
                         int companies, const std::string& kind) {
  constexpr unsigned kSpeedup = 4;  // the interval of one minute takes 15 s
  Dovecot dovecot;
  dovecot.imap(nlohmann::json::array({{{"create", "Live"}}}));
  testing::TestServer db;
  // Added first and listed first: the live company comes last to every turn.
  for (int i = 1; i <= companies; ++i) db.add_company(silent_company(i), "Stil");
  db.add_company("zlive", "Live BV");
  configure(db, "zlive", dovecot.port, "Live");
  for (int i = 1; i <= companies; ++i) db.exec(
      "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, "
      "'mailbox_poll_interval_minutes', '1')",
      {silent_company(i)});
  db.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('zlive', "
          "'mailbox_poll_interval_minutes', '1')");
  db.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('zlive', "
          "'mailbox_enabled', 'true')");
  LiveDelays alone, behind;
  for (auto _ : state) {
    // The same test CA.
    auto silent =
        std::make_unique<SilentServers>(dovecot.dir.path(), first_kind, second_kind, companies);
    for (int i = 1; i <= companies; ++i)
      configure(db, silent_company(i), silent->port_of(i), "INBOX");
    alone = live_delay(dovecot, db, nullptr, companies, kSpeedup, "Live");
    behind = live_delay(dovecot, db, std::move(silent), companies, kSpeedup, "Live");
    state.SetIterationTime(behind.next);
  }
  state.counters["interval_s"] = 60.0 / kSpeedup;
  state.counters[kind + "_companies"] = companies;
  state.counters["alone_first_poll_s"] = alone.first;
  state.counters["behind_first_poll_s"] = behind.first;
  state.counters["alone_delay_s"] = alone.next;
  state.counters["behind_" + kind + "_delay_s"] = behind.next;
  state.counters["behind_minus_interval_s"] = behind.next - 60.0 / kSpeedup;
  state.counters["behind_over_alone"] = behind.next / alone.next;
}

// Twenty silent servers' companies: ten accept and never speak, ten log in and never answer
// SELECT.
void BM_LiveCompanyBehindSilentOnes(benchmark::State& state) {
  live_company_behind(state, "silent", "select_hangs", 20, "silent");
}
BENCHMARK(BM_LiveCompanyBehindSilentOnes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Sixteen trickling servers' companies: eight send every answer one byte every 400 ms, eight
// answer each command after 59 s, just inside the 60 s limit. Neither kind is ever silent for
// long, and each poll of them runs for minutes.
void BM_LiveCompanyBehindTricklingOnes(benchmark::State& state) {
  live_company_behind(state, "trickle", "slow_answers", 16, "slow");
}
BENCHMARK(BM_LiveCompanyBehindTricklingOnes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
