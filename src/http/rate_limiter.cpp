#include "http/rate_limiter.h"

#include <algorithm>
#include <chrono>

namespace korvanta::http {

namespace {
constexpr std::size_t kFirstSweepAt = 1024;
}

RateLimiter::RateLimiter(std::uint32_t max_events, std::int64_t window_minutes)
    : max_(max_events), window_minutes_(window_minutes) {}

bool RateLimiter::is_limited(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto start = core::now() - std::chrono::minutes(window_minutes_);
  auto it = events_.find(key);
  if (it == events_.end()) return false;
  auto& list = it->second;
  while (!list.empty() && list.front() <= start) list.pop_front();
  if (list.empty()) {
    events_.erase(it);
    return false;
  }
  return list.size() >= max_;
}

void RateLimiter::record(const std::string& key) {
  std::lock_guard lock(mutex_);
  events_[key].push_back(core::now());
  // Keys that are recorded and never checked again would stay forever; sweep the expired ones
  // whenever the map has doubled since the last sweep.
  if (events_.size() >= sweep_at_) {
    sweep_locked();
    sweep_at_ = std::max(kFirstSweepAt, events_.size() * 2);
  }
}

void RateLimiter::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  events_.erase(key);
}

bool RateLimiter::check_and_record(std::string_view subject, std::string_view action) {
  std::string key;
  key.reserve(subject.size() + 1 + action.size());
  key.append(subject).append(":").append(action);
  if (is_limited(key)) return true;
  record(key);
  return false;
}

std::size_t RateLimiter::key_count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

void RateLimiter::prune() {
  std::lock_guard lock(mutex_);
  sweep_locked();
}

void RateLimiter::sweep_locked() {
  auto start = core::now() - std::chrono::minutes(window_minutes_);
  for (auto it = events_.begin(); it != events_.end();) {
    auto& list = it->second;
    while (!list.empty() && list.front() <= start) list.pop_front();
    it = list.empty() ? events_.erase(it) : std::next(it);
  }
}

}  // namespace korvanta::http
