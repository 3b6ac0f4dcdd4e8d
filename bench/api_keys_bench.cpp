// What the authentication gate costs the server per request: the same cheap GET through the
// in-process test server, sent in turn with a session and with an API key of the same user,
// timed in the same run. Counters: wall time and process CPU time per request of each, and the
// key's CPU time over the session's (aim: at most 2).

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

#include "app/testing/server.h"

namespace {

using namespace korvanta;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Cost {
  double wall = 0, cpu = 0;
};

// One request on a new connection, as every request of the benchmark.
bool timed(testing::TestServer& server, const testing::Caller& who, Cost& cost) {
  const double cpu = process_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const auto r = server.get("/api/v1/bank/staging/count?company_id=default", who);
  cost.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.cpu += process_cpu_seconds() - cpu;
  return r.status == 200;
}

void BM_SessionAndKeyRequest(benchmark::State& state) {
  testing::TestServer server;
  const std::string user = server.add_user("bench", "default", "Boekhouder");
  const testing::Caller session = server.login(user);
  const testing::Caller key = server.api_key(user, "default");
  Cost with_session, with_key;
  // The first request of each sets up what later ones reuse (connections, statements).
  if (!timed(server, session, with_session) || !timed(server, key, with_key)) {
    state.SkipWithError("the request was refused");
    return;
  }
  with_session = with_key = {};
  for (auto _ : state) {
    if (!timed(server, session, with_session) || !timed(server, key, with_key)) {
      state.SkipWithError("the request was refused");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["session_ms"] = with_session.wall / n * 1e3;
  state.counters["key_ms"] = with_key.wall / n * 1e3;
  state.counters["session_cpu_ms"] = with_session.cpu / n * 1e3;
  state.counters["key_cpu_ms"] = with_key.cpu / n * 1e3;
  state.counters["key_to_session_cpu"] = with_key.cpu / with_session.cpu;
}

BENCHMARK(BM_SessionAndKeyRequest)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
