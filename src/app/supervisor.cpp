#include "app/supervisor.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/log.h"

#include <spdlog/spdlog.h>

namespace korvanta::app {

bool sleep_for(std::stop_token stop, std::chrono::nanoseconds duration) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

void Supervisor::supervise(std::string name, Run run) {
  threads_.emplace_back([name = std::move(name), run = std::move(run),
                         delay = restart_delay_](std::stop_token stop) {
    auto log = core::logger("korvanta::app::supervisor");
    while (!stop.stop_requested()) {
      try {
        run(stop);
        if (stop.stop_requested()) return;
        log->info("background-task '{}' returned normally — restart in 60s", name);
      } catch (const std::exception& e) {
        log->error("background-task '{}' panicked: {} — restart in 60s", name, e.what());
      } catch (...) {
        log->error("background-task '{}' panicked: {} — restart in 60s", name,
                   "unknown exception");
      }
      if (!sleep_for(stop, delay)) return;
    }
  });
}

void Supervisor::stop() {
  for (auto& t : threads_) t.request_stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace korvanta::app
