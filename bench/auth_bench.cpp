// What forwarded headers cost the server's memory: 3 000 calls of POST /auth/forgot-password
// through the in-process test server, each from loopback with a new x-forwarded-for value,
// first short values (a new address each), then 60 000-byte ones (a new text each). Counters:
// the short run's resident growth in MiB, the resident memory after the long run against after
// the short one (aim: at most 10 MiB), how many calls of each run were answered at all, and the
// limiter's keys at the end.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/testing/server.h"
#include "http/rate_limiter.h"
#include "process_memory.h"

namespace {

using namespace korvanta;

constexpr int kCalls = 3000;

// One request on its own connection; the status, or 0 when none came.
int forgot(std::uint16_t port, const std::string& forwarded) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(port);
  dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
    ::close(fd);
    return 0;
  }
  const std::string body = R"({"email":"nobody@example.nl"})";
  const std::string req = "POST /api/v1/auth/forgot-password HTTP/1.1\r\nhost: localhost\r\n"
                          "connection: close\r\ncontent-type: application/json\r\n"
                          "x-forwarded-for: " + forwarded + "\r\ncontent-length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string in;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return in.size() >= 12 ? std::stoi(in.substr(9, 3)) : 0;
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

}  // namespace

BENCHMARK_MAIN();
