// The sign-in limiter under floods, through the in-process test server.
//
// BM_ForgotPasswordForwardedMemory: what forwarded headers cost the server's memory: 3 000 calls
// of POST /auth/forgot-password, each from loopback with a new x-forwarded-for value, first
// short values (a new address each), then 60 000-byte ones (a new text each). Counters: the
// short run's resident growth in MiB, the resident memory after the long run against after the
// short one (aim: at most 10 MiB), how many calls of each run were answered at all, and the
// limiter's keys at the end.
//
// BM_RightPasswordAfterForgotFlood: a right password's POST /auth/login before and after a
// flood of forgot-password calls from 50 505 IPv6 /64 networks of one /48, each calling until
// it is refused (at most six calls; some 300 000 in all). The flood drives the reset service
// itself (the route's own limiter, key and address form) rather than HTTP, to reach that scale
// in seconds; every sign-in goes over HTTP. Counters: the median answer time in ms before the
// flood and after it from a new address, from the address that signed in before, and from
// loopback without a forwarded address; after_to_before, the slowest of the three against
// before (aim: at most 2); all_200 (1 when every sign-in after the flood answered 200); the
// flood's calls, refusals and seconds, and the keys of the forgot-password table.
//
// BM_WrongPasswordFloodUnderAHeldLock: 32 clients guess wrong passwords for 100 accounts, each
// call from an address of its own, for 40 s, while another user reads (GET /auth/me and the
// ledger list, one after the other, every 50 ms); once without a lock and once while another
// connection holds the database's write lock the whole time (another fresh 100 accounts). Counters:
// the reads' p99 in ms of each run and locked_to_free, the one against the other (aim: at most
// 2); the wrong passwords answered 401 in each run; uncounted, the wrong passwords answered 401
// under the lock less the failures stored for those accounts once it freed (aim: 0).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/server.h"
#include "audit/audit_log.h"
#include "auth/password_hash.h"
#include "auth/sign_in_limiter.h"
#include "process_memory.h"
#include "testing/database.h"
#include "testing/write_lock.h"
#include "users/own_account.h"

namespace {

using namespace korvanta;

constexpr int kCalls = 3000;

// One POST on its own connection, with an x-forwarded-for line unless `forwarded` is empty; the
// answer as received, empty when none came.
std::string exchange(std::uint16_t port, const std::string& path, const std::string& forwarded,
                     const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(port);
  dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
    ::close(fd);
    return {};
  }
  const std::string req = "POST " + path + " HTTP/1.1\r\nhost: localhost\r\n"
                          "connection: close\r\ncontent-type: application/json\r\n" +
                          (forwarded.empty() ? "" : "x-forwarded-for: " + forwarded + "\r\n") +
                          "content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string in;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return in;
}

// The status of an answer as received, or 0 when none came.
int status_of(const std::string& answer) {
  return answer.size() >= 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

int post(std::uint16_t port, const std::string& path, const std::string& forwarded,
         const std::string& body) {
  return status_of(exchange(port, path, forwarded, body));
}

int forgot(std::uint16_t port, const std::string& forwarded) {
  return post(port, "/api/v1/auth/forgot-password", forwarded, R"({"email":"nobody@example.nl"})");
}

// The growth from one reading to the next, in MiB; negative when the process gave memory back.
double growth_mib(std::uint64_t from, std::uint64_t to) {
  return (static_cast<double>(to) - static_cast<double>(from)) / (1024.0 * 1024.0);
}

void BM_ForgotPasswordForwardedMemory(benchmark::State& state) {
  for (auto _ : state) {
    testing::TestServer server;
    const auto port = server.port();
    int answered_short = 0, answered_long = 0;
    // One call first, so that what every later call reuses (workers, statements) is there.
    forgot(port, "192.0.2.1");
    const auto start = bench::status_bytes("VmRSS:");
    for (int i = 0; i < kCalls; ++i) {
      const std::string address =
          "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1";
      answered_short += forgot(port, address) != 0;
    }
    const auto after_short = bench::status_bytes("VmRSS:");
    for (int i = 0; i < kCalls; ++i) {
      std::string value = std::to_string(i) + "-";
      value.resize(60'000, static_cast<char>('a' + i % 26));
      answered_long += forgot(port, value) != 0;
    }
    const auto after_long = bench::status_bytes("VmRSS:");
    state.counters["short_run_mib"] = growth_mib(start, after_short);
    // Resident memory after the long run against after the short one.
    state.counters["long_minus_short_mib"] = growth_mib(after_short, after_long);
    state.counters["answered_short"] = answered_short;
    state.counters["answered_long"] = answered_long;
    state.counters["limiter_keys"] = static_cast<double>(server.state().login_limiter->key_count());
  }
}
BENCHMARK(BM_ForgotPasswordForwardedMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kFloodNetworks = 50'505;
constexpr int kSignIns = 7;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_RightPasswordAfterForgotFlood(benchmark::State& state) {
  for (auto _ : state) {
    testing::TestServer server;
    const auto port = server.port();
    const std::string id = server.add_user("anna", "default", "Boekhouder");
    server.exec("UPDATE users SET password_hash = ?2 WHERE id = ?1",
                {id, auth::hash_password("correct horse").value()});
    const std::string right = R"({"username":"anna","password":"correct horse"})";
    int not_200 = 0;
    // Median milliseconds of kSignIns right passwords, the forwarded address of each from `from`.
    auto sign_ins = [&](auto from, bool count_failures) {
      std::vector<double> ms;
      for (int i = 0; i < kSignIns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const int status = post(port, "/api/v1/auth/login", from(i), right);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                         .count());
        if (count_failures && status != 200) ++not_200;
      }
      return median(std::move(ms));
    };
    const std::string old_address = "192.0.2.1";
    auto fresh = [](int base) {
      return [base](int i) { return "198.51." + std::to_string(base) + "." + std::to_string(i + 1); };
    };
    sign_ins(fresh(99), false);  // warm: workers, statements, the dummy hash
    const double before = sign_ins(fresh(100), true);
    sign_ins([&](int) { return old_address; }, true);

    auto& forgot_table = server.state().login_limiter->forgot_requests;
    const auto& key = *server.state().master_key;
    const users::ForgotPasswordBody no_mail{};  // answered at once, nothing mailed
    long calls = 0, refused = 0;
    char address[64];
    const auto f0 = std::chrono::steady_clock::now();
    for (int n = 0; n < kFloodNetworks; ++n) {
      std::snprintf(address, sizeof address, "2001:db8:7:%x::%x", n, n % 7 + 1);
      for (int i = 0; i < 6; ++i) {
        ++calls;
        if (!users::forgot_password(server.pool(), key, forgot_table, address, no_mail)) {
          ++refused;
          break;
        }
      }
    }
    const double flood_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
    // Through HTTP too: the route answers 429 to a flooding network, so the route and the
    // service count in one table.
    if (forgot(port, "2001:db8:7::1") != 429) ++not_200;

    const double after_new = sign_ins(fresh(101), true);
    const double after_old = sign_ins([&](int) { return old_address; }, true);
    const double after_loopback = sign_ins([](int) { return std::string(); }, true);
    state.counters["before_ms"] = before;
    state.counters["after_new_ms"] = after_new;
    state.counters["after_old_ms"] = after_old;
    state.counters["after_loopback_ms"] = after_loopback;
    state.counters["after_to_before"] = std::max({after_new, after_old, after_loopback}) / before;
    state.counters["all_200"] = not_200 == 0 ? 1 : 0;
    state.counters["flood_calls"] = static_cast<double>(calls);
    state.counters["flood_refused"] = static_cast<double>(refused);
    state.counters["flood_s"] = flood_s;
    state.counters["forgot_keys"] = static_cast<double>(forgot_table.key_count());
  }
}
BENCHMARK(BM_RightPasswordAfterForgotFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kGuessers = 32;
constexpr int kGuessedAccounts = 100;
constexpr auto kFlood = std::chrono::seconds(40);
constexpr auto kReadEvery = std::chrono::milliseconds(50);

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

struct FloodRun {
  double read_p99_ms = 0;
  long wrong_401 = 0;
  long reads_failed = 0;
};

// The flood at the accounts "{prefix}0" … "{prefix}99" for kFlood, another user's reads beside it.
FloodRun flood(testing::TestServer& server, const testing::Caller& reader,
               const std::string& prefix) {
  const auto port = server.port();
  std::atomic<bool> stop{false};
  std::atomic<long> next_address{0}, wrong_401{0};
  std::vector<std::thread> guessers;
  for (int c = 0; c < kGuessers; ++c)
    guessers.emplace_back([&, c] {
      for (int i = c; !stop.load(); i += kGuessers) {
        const long a = next_address.fetch_add(1);
        const std::string address = "10." + std::to_string(a / 65536 % 256) + "." +
                                    std::to_string(a / 256 % 256) + "." + std::to_string(a % 256);
        const std::string body = R"({"username":")" + prefix +
                                 std::to_string(i % kGuessedAccounts) + R"(","password":"wrong"})";
        const std::string answer = exchange(port, "/api/v1/auth/login", address, body);
        if (status_of(answer) == 401 &&
            answer.find("\"error.auth.invalid_credentials\"") != std::string::npos)
          ++wrong_401;
      }
    });
  std::vector<double> ms;
  long failed = 0;
  const auto end = std::chrono::steady_clock::now() + kFlood;
  while (std::chrono::steady_clock::now() < end) {
    for (const char* target : {"/api/v1/auth/me", "/api/v1/ledger?company_id=default"}) {
      const auto t0 = std::chrono::steady_clock::now();
      if (server.get(target, reader).status != 200) ++failed;
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::this_thread::sleep_for(kReadEvery);
  }
  stop = true;
  for (auto& t : guessers) t.join();
  return {p99(std::move(ms)), wrong_401.load(), failed};
}

void BM_WrongPasswordFloodUnderAHeldLock(benchmark::State& state) {
  for (auto _ : state) {
    testing::TestServer server;
    server.set_request_wait(std::chrono::seconds(60));
    const std::string hash = auth::hash_password("correct horse").value();
    for (const char* prefix : {"free", "held"})
      for (int i = 0; i < kGuessedAccounts; ++i) {
        const std::string id =
            server.add_user(prefix + std::to_string(i), "default", "Boekhouder");
        server.exec("UPDATE users SET password_hash = ?2 WHERE id = ?1", {id, hash});
      }
    const testing::Caller reader = server.login(server.add_user("reader", "default", "Boekhouder"));

    const FloodRun free = flood(server, reader, "free");
    audit::flush_deferred();
    std::optional<testing::WriteLockHolder> lock;
    lock.emplace(server.pool().path(), kFlood + std::chrono::seconds(30));
    const FloodRun held = flood(server, reader, "held");
    lock.reset();
    audit::flush_deferred();
    const std::int64_t stored = testing::count(
        server.pool(), "SELECT SUM(failed_login_attempts) FROM users WHERE username LIKE 'held%'");

    state.counters["free_read_p99_ms"] = free.read_p99_ms;
    state.counters["locked_read_p99_ms"] = held.read_p99_ms;
    state.counters["locked_to_free"] = held.read_p99_ms / std::max(free.read_p99_ms, 0.001);
    state.counters["free_wrong_401"] = static_cast<double>(free.wrong_401);
    state.counters["locked_wrong_401"] = static_cast<double>(held.wrong_401);
    state.counters["reads_failed"] = static_cast<double>(free.reads_failed + held.reads_failed);
    state.counters["uncounted"] = static_cast<double>(held.wrong_401 - stored);
  }
}
BENCHMARK(BM_WrongPasswordFloodUnderAHeldLock)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
