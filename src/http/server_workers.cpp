// The worker pool: the threads that run handlers, and how a job reaches one of them.
#include <algorithm>
#include <utility>

#include "http/server_connection.h"
#include "http/workers.h"

namespace korvanta::http {

namespace {
thread_local std::size_t t_worker_count = 0;
}  // namespace

std::size_t current_worker_count() { return t_worker_count; }

}  // namespace korvanta::http

namespace korvanta::http::detail {

WorkerPool::WorkerPool(std::size_t threads) {
  for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i)
    workers_.push_back(std::make_unique<Worker>());
  for (auto& w : workers_) w->thread = std::thread([this, &w = *w] { run(w); });
}

WorkerPool::~WorkerPool() { join(); }

void WorkerPool::post(Job job) {
  Worker* idle = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) {
      queue_.push_back(std::move(job));
    } else {
      idle = idle_.back();  // the one that went idle last: its caches are still warm
      idle_.pop_back();
      idle->job = std::move(job);
    }
  }
  if (idle) idle->wake.release();
}

void WorkerPool::join() {
  std::vector<Worker*> idle;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    idle.swap(idle_);
  }
  for (Worker* w : idle) w->wake.release();  // with no job: the worker ends
  for (auto& w : workers_)
    if (w->thread.joinable()) w->thread.join();
}

void WorkerPool::run(Worker& w) {
  // Every worker is made before the first thread starts: the count is final here.
  t_worker_count = workers_.size();
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        job = std::move(queue_.front());
        queue_.pop_front();
      } else if (closing_) {
        return;
      } else {
        idle_.push_back(&w);
      }
    }
    if (!job) {
      w.wake.acquire();
      job = std::exchange(w.job, nullptr);
      if (!job) return;
    }
    job();
  }
}

}  // namespace korvanta::http::detail
