#pragma once
// Sliding-window event counts per key, in memory, for abusable operations.
//
// The table holds at most a fixed number of keys. Keys whose events have all left the window
// go first; what happens when the table is still full is the table's own rule (WhenFull). A key
// that has reached the limit is never dropped while it counts, so a flood of new keys
// (addresses, say) cannot free a limited key.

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
  // For keys the caller bounds itself (one per account, say): the table never refuses one.
  static constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

  // What a full table does with a key it does not hold.
  enum class WhenFull {
    // The held key below the limit whose last event is oldest makes room; while every held key
    // is limited, the keys it does not hold are counted together in one shared overflow count.
    share_overflow,
    // The held key below the limit whose last event is oldest makes room; while every held key
    // is limited, a key it does not hold is not counted at all (never limited, nothing kept).
    drop_below_limit,
    // No held key makes room before its events expire, so no caller can clear its own count by
    // sending new keys; a key the full table does not hold is not counted at all.
    keep_held,
  };

  RateLimiter(std::uint32_t max_events, std::int64_t window_minutes,
              std::size_t max_keys = kDefaultMaxKeys,
              WhenFull when_full = WhenFull::share_overflow);

  // Whether the key has at least the maximum of events inside the window; drops the key's
  // expired events, and the key itself when none remain. A key the full table does not hold is
  // judged by the overflow count under share_overflow, and is not limited otherwise.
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
    // the key is limited, and always under keep_held, where no key makes room.
    Order::iterator below;
  };
  using Table = std::unordered_map<std::string, Entry>;

  std::uint32_t max_;
  std::int64_t window_minutes_;
  std::size_t max_keys_;
  WhenFull when_full_;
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
