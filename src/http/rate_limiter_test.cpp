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

// A flood of new keys meets a full table: it is counted under one shared count, so it limits
// itself, while a key the table holds keeps every event it had.
TEST_F(RateLimiterTest, AFullTableCountsNewKeysTogetherAndKeepsTheCountsItHolds) {
  RateLimiter limiter(5, 15, 100);
  for (int i = 0; i < 4; ++i) limiter.record("203.0.113.7");
  int admitted = 0;
  for (int i = 0; i < 10'000; ++i) {
    const std::string key = "flood-" + std::to_string(i);
    if (limiter.is_limited(key)) continue;
    limiter.record(key);
    ++admitted;
  }
  EXPECT_EQ(limiter.key_count(), 100u);
  EXPECT_EQ(admitted, 99 + 5);  // the table's room, then five in the shared count
  EXPECT_FALSE(limiter.is_limited("203.0.113.7"));
  limiter.record("203.0.113.7");
  EXPECT_TRUE(limiter.is_limited("203.0.113.7"));
  EXPECT_TRUE(limiter.is_limited("198.51.100.1"));  // not held: judged by the shared count
  EXPECT_FALSE(limiter.is_limited("flood-0"));      // held: its own single event
  // Once the window has passed, the expired keys make room again.
  clock_.advance(15min);
  EXPECT_FALSE(limiter.is_limited("198.51.100.1"));
  limiter.record("198.51.100.1");
  EXPECT_EQ(limiter.key_count(), 1u);
}

}  // namespace
}  // namespace korvanta::http
