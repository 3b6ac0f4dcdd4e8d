#include "users/verified_keys.h"

#include <gtest/gtest.h>

namespace korvanta::users {
namespace {

TEST(VerifiedKeys, TakesOnlyTheSameTokenAgainstTheSameHash) {
  VerifiedKeys keys;
  const auto token = core::sha256("token-a");
  keys.remember("k1", token, "$argon2id$hash-1");
  EXPECT_TRUE(keys.verified("k1", token, "$argon2id$hash-1"));
  EXPECT_FALSE(keys.verified("k2", token, "$argon2id$hash-1"));
  // A wrong token of the same key is not taken and does not make the right one forgotten.
  EXPECT_FALSE(keys.verified("k1", core::sha256("token-b"), "$argon2id$hash-1"));
  EXPECT_TRUE(keys.verified("k1", token, "$argon2id$hash-1"));
  // Another hash in the key's row: not taken, and the old pair is gone for good.
  EXPECT_FALSE(keys.verified("k1", token, "$argon2id$hash-2"));
  EXPECT_FALSE(keys.verified("k1", token, "$argon2id$hash-1"));
  EXPECT_EQ(keys.size(), 0u);
}

TEST(VerifiedKeys, TheLeastRecentlyUsedKeyGivesWayWhenFull) {
  VerifiedKeys keys(2);
  const auto a = core::sha256("a"), b = core::sha256("b"), c = core::sha256("c");
  keys.remember("a", a, "ha");
  keys.remember("b", b, "hb");
  EXPECT_TRUE(keys.verified("a", a, "ha"));  // b is now the least recently used
  keys.remember("c", c, "hc");
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.verified("a", a, "ha"));
  EXPECT_FALSE(keys.verified("b", b, "hb"));
  EXPECT_TRUE(keys.verified("c", c, "hc"));
}

}  // namespace
}  // namespace korvanta::users
