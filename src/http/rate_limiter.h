#pragma once
// Sliding-window event counts per key, in memory, for abusable operations.
//
// The table holds at most a fixed number of keys. Keys whose events have all left the window
// go first; when the table is still full, the key below the limit whose last event is the
// oldest makes room. A key that has reached the limit is never dropped while it counts, so a
// flood of new keys (addresses, say) cannot free a limited key; only while every held key is
// limited is a key the table does not hold counted in one shared overflow count.

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/date.h"

namespace korvanta::http {

class RateLimiter {
 public:
  // About 200 bytes per key: some 10 MiB at the most.
  static constexpr std::size_t kDefaultMaxKeys = 50'000;

  RateLimiter(std::uint32_t max_events, std::int64_t window_minutes,
              std::size_t max_keys = kDefaultMaxKeys);

  // Whether the key has at least the maximum of events inside the window; drops the key's
  // expired events, and the key itself when none remain. A key the table does not hold, while
  // every key it holds is limited, is judged by the overflow count.
  bool is_limited(const std::string& key);
  // Records one event now.
  void record(const std::string& key);
  // Forgets the key's events; the overflow count stays, as it is not the key's alone.
  void clear(const std::string& key);
  // The key "{subject}:{action}": true when limited (nothing recorded), else records and false.
  bool check_and_record(std::string_view subject, std::string_view action);

  // Keys currently held (for tests and monitoring).
  std::size_t key_count() const;
  // Drops every key whose events have all expired, so keys that are recorded and never checked
  // again cannot pile up.
  void prune();

 private:
  using Events = std::vector<core::Instant>;
  using Order = std::list<std::string>;
  struct Entry {
    Events events;
    // The key's place among the keys below the limit, oldest last event first; end() while
    // the key is limited.
    Order::iterator below;
  };
  using Table = std::unordered_map<std::string, Entry>;

  std::uint32_t max_;
  std::int64_t window_minutes_;
  std::size_t max_keys_;
  mutable std::mutex mutex_;
  Table events_;
  Order below_limit_;
  Events overflow_;
  std::size_t sweep_at_;
  core::Instant last_full_sweep_{};

  core::Instant window_start() const;
  // Drops the events before the window start; true when none remain.
  bool expire(Events& list, core::Instant start) const;
  void add(Events& list, core::Instant at) const;
  // Puts the key where its count says: last among the keys below the limit, or out of them.
  void place(Table::iterator it);
  void erase(Table::iterator it);
  // Whether a key the table does not hold can be taken in (making room if need be).
  bool room_locked();
  void sweep_locked();
};

}  // namespace korvanta::http
