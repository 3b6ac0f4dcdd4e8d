#include "permissions/session.h"

#include <gtest/gtest.h>

#include "http/request.h"

namespace korvanta::permissions {
namespace {

TEST(SessionRule, ExpiryIsComparedAsAnInstant) {
  const core::Instant now = *core::parse_rfc3339("2025-03-01T12:00:00+00:00");
  struct Case {
    const char* expires_at;
    std::int64_t verified, active;
    bool valid;
  } cases[] = {
      {"2025-03-01T12:00:01+00:00", 1, 1, true},
      {"2025-03-01T12:00:00+00:00", 1, 1, false},  // expiry equal to now: expired
      {"2025-03-01T11:59:59+00:00", 1, 1, false},
      // As texts "...00.5+00:00" sorts before "...00+00:00"; as instants it lies after now.
      {"2025-03-01T12:00:00.5+00:00", 1, 1, true},
      {"2025-03-01T12:00:00.000000001+00:00", 1, 1, true},
      {"2025-03-01T13:30:00+02:00", 1, 1, false},  // 11:30 UTC
      {"2025-03-01T13:00:00Z", 1, 1, true},
      {"2025-03-01T13:00:00+00:00", 0, 1, false},  // second factor pending
      {"2025-03-01T13:00:00+00:00", 1, 0, false},  // inactive user
      {"not a time", 1, 1, false},
      {"", 1, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(session_is_valid(c.expires_at, c.verified, c.active, now), c.valid) << c.expires_at;
}

TEST(SessionRule, HeaderCountsOnlyAsVisibleAsciiAndFirstValue) {
  http::Request req("GET", "/", {{"x-session-id", "caf\xc3\xa9"}, {"X-Session-Id", "s2"},
                                 {"x-a", "tab\there"}, {"x-b", "nul\x01"}});
  EXPECT_FALSE(header_text(req, "x-session-id"));  // the first value decides, not the second
  EXPECT_EQ(header_text(req, "x-a"), "tab\there");
  EXPECT_FALSE(header_text(req, "x-b"));
  EXPECT_FALSE(header_text(req, "x-missing"));
}

}  // namespace
}  // namespace korvanta::permissions
