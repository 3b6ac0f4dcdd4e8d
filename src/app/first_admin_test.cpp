/*
 * Checks the password hash against the argon2 library itself, and the single-user rules through
 * the environment variables they read.
 */
#include "app/first_admin.h"

#include <gtest/gtest.h>

#include <argon2.h>

#include <cstdlib>

namespace korvanta::app {
namespace {

TEST(FirstAdmin, PasswordHashIsArgon2idPhcThatVerifies) {
  auto a = hash_password(" geheim ");
  auto b = hash_password(" geheim ");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << *a;
  EXPECT_NE(*a, *b);  // fresh salt each time
  // The lengths count the spaces: 8 bytes verify and the trimmed 6 do not, so the password is
  // hashed untrimmed.
  EXPECT_EQ(argon2id_verify(a->c_str(), " geheim ", 8), ARGON2_OK);
  EXPECT_NE(argon2id_verify(a->c_str(), "geheim", 6), ARGON2_OK);
}

TEST(FirstAdmin, SingleUserNeedsExactWordsAndALoopbackBind) {
  // A null pointer stands for an unset variable, as distinct from an empty one.
  const std::vector<std::pair<const char*, bool>> words{
      {"1", true},  {" yes ", true}, {"on", true},   {"true", true}, {"YES", false},
      {"y", false}, {"2", false},    {"", false},    {nullptr, false}};
  ::unsetenv("KORVANTA_BIND");
  for (const auto& [v, on] : words) {
    v ? ::setenv("KORVANTA_SINGLE_USER", v, 1) : ::unsetenv("KORVANTA_SINGLE_USER");
    EXPECT_EQ(single_user_requested(), on) << (v ? v : "(unset)");
  }
  ::setenv("KORVANTA_SINGLE_USER", "1", 1);
  // An unset bind counts as loopback. The name "localhost", the IPv4-mapped form and an address
  // with a leading space do not, although KORVANTA_SINGLE_USER itself is trimmed.
  const std::vector<std::pair<const char*, bool>> binds{
      {nullptr, true},       {"127.0.0.1", true}, {"127.1.2.3", true}, {"::1", true},
      {"0.0.0.0", false},    {"192.168.1.5", false}, {"::", false},   {"localhost", false},
      {"::ffff:127.0.0.1", false}, {" 127.0.0.1", false}};
  for (const auto& [b, effective] : binds) {
    b ? ::setenv("KORVANTA_BIND", b, 1) : ::unsetenv("KORVANTA_BIND");
    EXPECT_EQ(single_user_effective(), effective) << (b ? b : "(unset)");
  }
  ::unsetenv("KORVANTA_SINGLE_USER");
  ::unsetenv("KORVANTA_BIND");
}

}  // namespace
}  // namespace korvanta::app
