#pragma once
// Sliding-window event counts per key, in memory, for abusable operations.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/date.h"

namespace korvanta::http {

class RateLimiter {
 public:
  RateLimiter(std::uint32_t max_events, std::int64_t window_minutes);

  // Whether the key has at least the maximum of events inside the window; drops the key's
  // expired events, and the key itself when none remain.
  bool is_limited(const std::string& key);
  // Records one event now.
  void record(const std::string& key);
  void clear(const std::string& key);
  // The key "{subject}:{action}": true when limited (nothing recorded), else records and false.
  bool check_and_record(std::string_view subject, std::string_view action);

  // Keys currently held (for tests and monitoring).
  std::size_t key_count() const;
  // Drops every key whose events have all expired, so keys that are recorded and never checked
  // again cannot pile up.
  void prune();

 private:
  std::uint32_t max_;
  std::int64_t window_minutes_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::deque<core::Instant>> events_;
  std::size_t sweep_at_ = 1024;

  void sweep_locked();
};

}  // namespace korvanta::http
