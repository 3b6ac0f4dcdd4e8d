#pragma once
// The background-task supervisor: every loop runs on a thread of its own; a run that ends,
// by returning or by an escaping exception, is logged and started afresh after the restart
// delay (60 s in the product). Stopping is for tests and in-process servers: the product never
// stops its loops.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace korvanta::app {

// Sleeps for the duration or until a stop is requested; false when stopped.
bool sleep_for(std::stop_token stop, std::chrono::nanoseconds duration);

class Supervisor {
 public:
  // One fresh run of a loop; it should return only when its stop token is triggered.
  using Run = std::function<void(std::stop_token)>;

  explicit Supervisor(std::chrono::milliseconds restart_delay = std::chrono::seconds(60))
      : restart_delay_(restart_delay) {}
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  ~Supervisor() { stop(); }

  void supervise(std::string name, Run run);
  // Asks every loop to stop and waits for their threads.
  void stop();

 private:
  std::chrono::milliseconds restart_delay_;
  std::vector<std::jthread> threads_;
};

}  // namespace korvanta::app
