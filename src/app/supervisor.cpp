/*
 * Keeps background loops running: each supervised loop gets a long-lived thread that launches a
 * run, waits for it to end, logs how it ended and sleeps before the next. That thread's stop token
 * reaches both the run and the sleep, so one request can end either. Launcher and delay are copied
 * when a loop is added, so set_speedup has to come before supervise.
 */
#include "app/supervisor.h"

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/log.h"

#include <spdlog/spdlog.h>

namespace korvanta::app {

bool sleep_for(std::stop_token stop, std::chrono::nanoseconds duration) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate never holds, so a spurious wake-up goes on waiting: only the time-out or a stop
  // ends it.
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

unsigned loop_speedup_from_env() {
  const char* raw = std::getenv("KORVANTA_LOOP_SPEEDUP");
  if (!raw) return 1;
  std::string_view text(raw);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "60" gives 60, while "10x", "-5", "0" and "3601" give 1.
  if (ec != std::errc{} || end != text.data() + text.size() || value < 1 || value > 3600)
    return 1;
  return value;
}

namespace {

void launch_thread(std::function<void()> task) {
  std::thread t(std::move(task));
  t.join();
}

}  // namespace

Supervisor::Supervisor(std::chrono::milliseconds restart_delay, Launch launch)
    : restart_delay_(restart_delay), launch_(launch ? std::move(launch) : launch_thread) {}

void Supervisor::set_speedup(unsigned divisor) { speedup_ = divisor < 1 ? 1 : divisor; }

void Supervisor::supervise(std::string name, Run run) {
  // Whole milliseconds: 60 s divided by 3600 leaves 16 ms.
  threads_.emplace_back([name = std::move(name), run = std::move(run), launch = launch_,
                         delay = restart_delay_ / speedup_](std::stop_token stop) {
    auto log = core::logger("korvanta::app::supervisor");
    while (!stop.stop_requested()) {
      // The run's own exception is carried out of its task; a task that cannot be started
      // is reported as such.
      std::exception_ptr escaped;
      try {
        launch([&] {
          try {
            run(stop);
          } catch (...) {
            // An exception leaving a std::thread's function would end the process, so it is kept
            // here and rethrown on the supervising thread.
            escaped = std::current_exception();
          }
        });
        if (escaped) std::rethrow_exception(escaped);
        if (stop.stop_requested()) return;
        log->info("background-task '{}' returned normally — restart in 60s", name);
      } catch (const std::system_error& e) {
        // Set when the run threw the system_error, null when the launcher did.
        if (escaped) {
          log->error("background-task '{}' panicked: {} — restart in 60s", name, e.what());
        } else {
          log->warn("background-task '{}' join-error: {} — restart in 60s", name, e.what());
        }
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
  // Ask all before joining any, so that the loops wind down side by side.
  for (auto& t : threads_) t.request_stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace korvanta::app
