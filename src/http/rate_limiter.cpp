#include "http/rate_limiter.h"

#include <algorithm>
#include <chrono>

namespace korvanta::http {

namespace {
constexpr std::size_t kFirstSweepAt = 1024;
// A full table is swept at most this often, so that a flood does not pay a sweep per call.
constexpr auto kFullSweepInterval = std::chrono::seconds(1);
}  // namespace

RateLimiter::RateLimiter(std::uint32_t max_events, std::int64_t window_minutes,
                         std::size_t max_keys, WhenFull when_full)
    : max_(max_events),
      window_minutes_(window_minutes),
      max_keys_(std::max<std::size_t>(max_keys, 1)),
      when_full_(when_full),
      sweep_at_(kFirstSweepAt) {}

core::Instant RateLimiter::window_start() const {
  return core::now() - std::chrono::minutes(window_minutes_);
}

bool RateLimiter::expire(Events& list, core::Instant start) const {
  const auto kept = std::find_if(list.begin(), list.end(), [&](auto t) { return t > start; });
  list.erase(list.begin(), kept);
  return list.empty();
}

void RateLimiter::add(Events& list, core::Instant at) const {
  // Whether a key is limited depends on its newest events alone: older ones need no room.
  if (max_ > 0 && list.size() >= max_) list.erase(list.begin());
  list.push_back(at);
}

void RateLimiter::place(Table::iterator it) {
  Entry& entry = it->second;
  if (entry.below != below_limit_.end()) below_limit_.erase(entry.below);
  entry.below = below_limit_.end();
  if (when_full_ != WhenFull::keep_held && entry.events.size() < max_)
    entry.below = below_limit_.insert(below_limit_.end(), it->first);
}

void RateLimiter::erase(Table::iterator it) {
  if (it->second.below != below_limit_.end()) below_limit_.erase(it->second.below);
  events_.erase(it);
}

bool RateLimiter::room_locked() {
  if (events_.size() < max_keys_) return true;
  const auto now = core::now();
  if (now - last_full_sweep_ >= kFullSweepInterval) {
    last_full_sweep_ = now;
    sweep_locked();
  }
  // A key below the limit can make room where the table's rule lets it; a limited one never does.
  return events_.size() < max_keys_ || !below_limit_.empty();
}

bool RateLimiter::is_limited(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto start = window_start();
  auto it = events_.find(key);
  if (it == events_.end()) {
    if (room_locked() || when_full_ != WhenFull::share_overflow) return false;
    expire(overflow_, start);
    return overflow_.size() >= max_;
  }
  if (expire(it->second.events, start)) {
    erase(it);
    return false;
  }
  if (it->second.events.size() < max_ && it->second.below == below_limit_.end()) place(it);
  return it->second.events.size() >= max_;
}

void RateLimiter::record(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto now = core::now();
  if (auto it = events_.find(key); it != events_.end()) {
    add(it->second.events, now);
    place(it);
    return;
  }
  if (!room_locked()) {
    // Under the other rules the key is not counted: putting it in a count it shares with others
    // would let a flood refuse whoever comes next.
    if (when_full_ == WhenFull::share_overflow) {
      expire(overflow_, window_start());
      add(overflow_, now);
    }
    return;
  }
  // The key below the limit that has waited longest gives way.
  if (events_.size() >= max_keys_) erase(events_.find(below_limit_.front()));
  auto it = events_.emplace(key, Entry{{}, below_limit_.end()}).first;
  add(it->second.events, now);
  place(it);
  // Keys that are recorded and never checked again would stay until the table is full; sweep
  // the expired ones whenever the map has doubled since the last sweep. A full table is swept
  // by room_locked, at its own pace.
  if (events_.size() >= sweep_at_ && events_.size() < max_keys_) {
    sweep_locked();
    sweep_at_ = std::max(kFirstSweepAt, events_.size() * 2);
  }
}

void RateLimiter::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (auto it = events_.find(key); it != events_.end()) erase(it);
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
  const auto start = window_start();
  for (auto it = events_.begin(); it != events_.end();) {
    auto next = std::next(it);
    if (expire(it->second.events, start))
      erase(it);
    else if (it->second.events.size() < max_ && it->second.below == below_limit_.end())
      place(it);
    it = next;
  }
  expire(overflow_, start);
}

}  // namespace korvanta::http
