#include "integrations/sync.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvanta::integrations::sync {
namespace {

TEST(ScheduledSync, IsDueByWholeElapsedMinutes) {
  const core::Instant now = *core::parse_rfc3339("2025-03-10T12:00:00+00:00");
  struct Case {
    std::optional<std::string> last_sync_at;
    std::int64_t interval;
    bool due;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, 60, true},  // never ran
           {"2025-03-10T11:00:01+00:00", 60, false},  // 59 min 59 s: 59 whole minutes
           {"2025-03-10T11:00:00.5+00:00", 60, false},  // 59.5 s short of the hour
           {"2025-03-10T11:00:00+00:00", 60, true},
           {"2025-03-10T12:00:00+01:00", 60, true},  // the offset counts: 11:00 in UTC
           {"2025-03-10 11:30:00+00:00", 60, false},  // a blank separator reads
           {"2025-03-10t11:30:00z", 60, false},
           // Not RFC 3339 (no offset, no time, nothing): due in every cycle.
           {"2025-03-10 11:59:00", 60, true},
           {"2025-03-10", 60, true},
           {"", 60, true},
           // Interval zero or less: due unless the last run lies in the future...
           {"2025-03-10T12:00:00+00:00", 0, true},
           {"2025-03-10T12:00:30+00:00", 0, true},  // 30 s ahead is 0 whole minutes
           {"2025-03-10T12:01:00+00:00", 0, false},
           // ...where it is due only for an interval at most that negative number of minutes.
           {"2025-03-10T12:05:00+00:00", -5, true},
           {"2025-03-10T12:05:00+00:00", -4, false},
           {"2025-03-10T12:05:59+00:00", -5, true},  // -5 min 59 s: -5 whole minutes
       }) {
    EXPECT_EQ(is_due(c.last_sync_at ? std::optional<std::string_view>(*c.last_sync_at)
                                    : std::nullopt,
                     c.interval, now),
              c.due)
        << c.last_sync_at.value_or("<null>") << " / " << c.interval;
  }
}

}  // namespace
}  // namespace korvanta::integrations::sync
