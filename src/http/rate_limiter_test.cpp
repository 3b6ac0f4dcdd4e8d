#include "http/rate_limiter.h"

#include <gtest/gtest.h>

namespace korvanta::http {
namespace {

using namespace std::chrono_literals;

class RateLimiterTest : public ::testing::Test {
 protected:
  void SetUp() override { core::set_clock(&clock_); }
  void TearDown() override { core::set_clock(nullptr); }
  core::FixedClock clock_{core::from_utc(core::DateTime{*core::Date::from_ymd(2024, 3, 1), 12})};
};

TEST_F(RateLimiterTest, LimitsAtTheMaximumAndReleasesWhenTheOldestEventLeavesTheWindow) {
  RateLimiter login(5, 15);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(login.is_limited("user:anna"));
    login.record("user:anna");
    clock_.advance(1min);
  }
  EXPECT_TRUE(login.is_limited("user:anna"));
  EXPECT_FALSE(login.is_limited("user:bert"));
  // The oldest event is now exactly one window old: at the window start it no longer counts.
  clock_.advance(10min);
  EXPECT_FALSE(login.is_limited("user:anna"));
  login.record("user:anna");
  EXPECT_TRUE(login.is_limited("user:anna"));
  login.clear("user:anna");
  EXPECT_FALSE(login.is_limited("user:anna"));
  login.clear("never-seen");
  EXPECT_EQ(login.key_count(), 0u);
}

TEST_F(RateLimiterTest, CheckAndRecordRefusesTheCallAfterTheMaximumWithoutRecordingIt) {
  RateLimiter action(20, 5);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(action.check_and_record("sess:abc", "xaf_export"));
  EXPECT_TRUE(action.check_and_record("sess:abc", "xaf_export"));
  // The key is subject and action joined by one colon, without escaping.
  EXPECT_TRUE(action.is_limited("sess:abc:xaf_export"));
  EXPECT_FALSE(action.check_and_record("sess:abc", "xaf_import"));
  // Refused calls were not recorded: once the twenty events expire the key passes again.
  clock_.advance(5min);
  EXPECT_FALSE(action.check_and_record("sess:abc", "xaf_export"));
}

TEST_F(RateLimiterTest, ExpiredKeysLeaveTheMapOnCheckAndOnSweep) {
  RateLimiter limiter(3, 1);
  limiter.record("a");
  clock_.advance(2min);
  EXPECT_EQ(limiter.key_count(), 1u);
  EXPECT_FALSE(limiter.is_limited("a"));
  EXPECT_EQ(limiter.key_count(), 0u);
  // Keys recorded once and never checked again are swept as the map grows.
  for (int i = 0; i < 5000; ++i) {
    limiter.record("k" + std::to_string(i));
    clock_.advance(1s);
  }
  EXPECT_LT(limiter.key_count(), 2100u);
  limiter.prune();
  EXPECT_LE(limiter.key_count(), 60u);
}

// A flood of new keys meets a full table. Under every rule a key that reached the limit stays
// limited through the flood. A key below the limit gives way to the flood where the rule lets
// it (it then counts from nothing again), and is kept where it does not (keep_held), so that
// nobody clears his own count by flooding. With every held key limited, only share_overflow
// counts the keys it does not hold together; the others take them uncounted, so the flood
// refuses nobody who comes next, and the table never grows past its bound.
TEST_F(RateLimiterTest, AFullTableFollowsItsRule) {
  using When = RateLimiter::WhenFull;
  struct Case {
    const char* name;
    When rule;
    // Whether the table still counts the key that stood at four before the flood, the flood's
    // first key and its last one.
    bool four_kept, first_counted, last_counted;
    bool new_key_limited_when_all_are;
  };
  const Case cases[] = {
      {"share_overflow", When::share_overflow, false, false, true, true},
      {"drop_below_limit", When::drop_below_limit, false, false, true, false},
      {"keep_held", When::keep_held, true, true, false, false},
  };
  // Four more events: limited only when the table held the key's first one.
  auto four_more_limit = [](RateLimiter& limiter, const std::string& key) {
    for (int i = 0; i < 4; ++i) limiter.record(key);
    return limiter.is_limited(key);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RateLimiter limiter(5, 15, 100, c.rule);
    for (int i = 0; i < 5; ++i) limiter.record("203.0.113.7");
    for (int i = 0; i < 4; ++i) limiter.record("198.51.100.9");
    int admitted = 0;
    for (int i = 0; i < 10'000; ++i) {
      const std::string key = "flood-" + std::to_string(i);
      if (limiter.is_limited(key)) continue;
      limiter.record(key);
      ++admitted;
    }
    EXPECT_EQ(admitted, 10'000);  // nobody in the flood was refused
    EXPECT_EQ(limiter.key_count(), 100u);
    EXPECT_TRUE(limiter.is_limited("203.0.113.7"));
    EXPECT_FALSE(limiter.is_limited("192.0.2.10"));  // a new client is not refused
    limiter.record("192.0.2.10");
    EXPECT_EQ(limiter.key_count(), 100u);
    // The key at four: one more event limits it only where it was kept.
    limiter.record("198.51.100.9");
    EXPECT_EQ(limiter.is_limited("198.51.100.9"), c.four_kept);
    EXPECT_EQ(four_more_limit(limiter, "flood-9999"), c.last_counted);
    EXPECT_EQ(four_more_limit(limiter, "flood-0"), c.first_counted);
    EXPECT_EQ(limiter.key_count(), 100u);

    RateLimiter all_limited(2, 15, 3, c.rule);
    for (const char* key : {"a", "b", "c"})
      for (int i = 0; i < 2; ++i) all_limited.record(key);
    for (const char* key : {"d", "e"}) {
      EXPECT_FALSE(all_limited.is_limited(key)) << key;
      all_limited.record(key);
    }
    EXPECT_EQ(all_limited.is_limited("f"), c.new_key_limited_when_all_are);
    EXPECT_TRUE(all_limited.is_limited("a"));
    EXPECT_EQ(all_limited.key_count(), 3u);
    // Once the window has passed, the expired keys make room again and new keys count.
    clock_.advance(15min);
    EXPECT_FALSE(all_limited.is_limited("f"));
    all_limited.record("f");
    all_limited.record("f");
    EXPECT_TRUE(all_limited.is_limited("f"));
    EXPECT_EQ(all_limited.key_count(), 1u);
  }
}

}  // namespace
}  // namespace korvanta::http
