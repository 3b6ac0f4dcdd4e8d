#pragma once
// The background-task supervisor: every loop has a thread of its own on which each run of the
// loop is started as a task (a thread) and awaited. A run that ends, by returning or by an
// escaping exception, or that cannot be started at all, is logged and started afresh after the
// restart delay (60 s in the product). Stopping is for tests and in-process servers: the
// product never stops its loops.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace korvanta::app {

// Sleeps for the duration or until a stop is requested; false when stopped.
bool sleep_for(std::stop_token stop, std::chrono::nanoseconds duration);

// KORVANTA_LOOP_SPEEDUP: a test aid that divides every wait of the background loops and of
// their supervisor by a whole number (1 to 3600); unset or anything else is 1. Read it before
// any thread starts.
unsigned loop_speedup_from_env();

class Supervisor {
 public:
  // One fresh run of a loop; it should return only when its stop token is triggered.
  using Run = std::function<void(std::stop_token)>;
  // Runs a task on a thread of its own and waits for it; throws std::system_error when the
  // thread cannot be started.
  using Launch = std::function<void(std::function<void()>)>;

  explicit Supervisor(std::chrono::milliseconds restart_delay = std::chrono::seconds(60),
                      Launch launch = {});
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  ~Supervisor() { stop(); }

  // Divides the restart delay of the loops supervised from now on (KORVANTA_LOOP_SPEEDUP).
  void set_speedup(unsigned divisor);
  void supervise(std::string name, Run run);
  // Asks every loop to stop and waits for their threads.
  void stop();

 private:
  std::chrono::milliseconds restart_delay_;
  unsigned speedup_ = 1;
  Launch launch_;
  std::vector<std::jthread> threads_;
};

}  // namespace korvanta::app
