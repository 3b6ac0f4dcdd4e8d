/*
 * Runs queued jobs one at a time on a single thread, started by the first push. The counters
 * queued_ and done_, guarded by the same mutex as the queue, tell flush when the jobs it waits for
 * have run.
 */
#include "users/background_mail.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::users {

namespace {

class Worker {
 public:
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void push(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      // Started under the lock, so two first pushes cannot both create the thread.
      if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
      jobs_.push_back(std::move(job));
      ++queued_;
    }
    wake_.notify_all();
  }

  void flush() {
    std::unique_lock lock(mutex_);
    // With 3 queued and 1 done this waits for done_ to reach 3; later jobs do not prolong it. A
    // job must not call it: its own count rises only after it returns.
    const std::uint64_t target = queued_;
    done_cv_.wait(lock, [&] { return done_ >= target; });
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // Jobs still queued at shutdown run before the thread ends.
      if (jobs_.empty()) return;  // stopping, nothing left
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // Released so that push does not wait for a running job.
      lock.unlock();
      try {
        job();
      } catch (const std::exception& e) {
        core::logger("korvanta_api::routes::auth")->error("Background mail job failed: {}", e.what());
      }
      lock.lock();
      // Counted after a caught exception too, or flush would wait forever.
      ++done_;
      done_cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_cv_;
  std::deque<std::function<void()>> jobs_;
  std::uint64_t queued_ = 0, done_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

Worker& worker() {
  static Worker w;
  return w;
}

}  // namespace

void run_in_background(std::function<void()> job) { worker().push(std::move(job)); }
void flush_background_mail() { worker().flush(); }

}  // namespace korvanta::users
