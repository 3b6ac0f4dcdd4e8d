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

// A flood of new keys meets a full table: the keys below the limit give way, the one whose
// last event is oldest first, so new keys keep their own counts and nobody is locked out; a key
// that reached the limit stays limited through the flood. Only a table full of limited keys
// counts new keys together, in one shared count.
TEST_F(RateLimiterTest, AFullTableMakesRoomFromKeysBelowTheLimitAndKeepsTheLimitedOnes) {
  RateLimiter limiter(5, 15, 100);
  for (int i = 0; i < 5; ++i) limiter.record("203.0.113.7");
  for (int i = 0; i < 4; ++i) limiter.record("198.51.100.9");
  int admitted = 0;
  for (int i = 0; i < 10'000; ++i) {
    const std::string key = "flood-" + std::to_string(i);
    if (limiter.is_limited(key)) continue;
    limiter.record(key);
    ++admitted;
  }
  EXPECT_EQ(admitted, 10'000);
  EXPECT_EQ(limiter.key_count(), 100u);
  EXPECT_TRUE(limiter.is_limited("203.0.113.7"));
  EXPECT_FALSE(limiter.is_limited("192.0.2.10"));  // a new client is counted on its own
  limiter.record("192.0.2.10");
  EXPECT_EQ(limiter.key_count(), 100u);
  // The key below the limit gave way early in the flood: it counts from nothing again.
  for (int i = 0; i < 4; ++i) limiter.record("198.51.100.9");
  EXPECT_FALSE(limiter.is_limited("198.51.100.9"));
  limiter.record("198.51.100.9");
  EXPECT_TRUE(limiter.is_limited("198.51.100.9"));

  RateLimiter all_limited(2, 15, 3);
  for (const char* key : {"a", "b", "c"})
    for (int i = 0; i < 2; ++i) all_limited.record(key);
  for (const char* key : {"d", "e"}) {
    EXPECT_FALSE(all_limited.is_limited(key)) << key;
    all_limited.record(key);
  }
  EXPECT_TRUE(all_limited.is_limited("f"));  // not held: judged by the shared count
  EXPECT_TRUE(all_limited.is_limited("a"));
  EXPECT_EQ(all_limited.key_count(), 3u);
  // Once the window has passed, the expired keys make room again.
  clock_.advance(15min);
  EXPECT_FALSE(all_limited.is_limited("f"));
  all_limited.record("f");
  EXPECT_EQ(all_limited.key_count(), 1u);
}

}  // namespace
}  // namespace korvanta::http
