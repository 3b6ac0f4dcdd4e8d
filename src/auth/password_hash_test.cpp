/*
 * Checks the hash format, the outcomes of verification and the limit of the gate, the last with
 * real threads. A test that takes slots of the process-wide gate must return them all, or later
 * hashes in this process would block.
 */
#include "auth/password_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace korvanta::auth {
namespace {

using namespace std::chrono_literals;

TEST(PasswordHash, Argon2idPhcWithFreshSaltAndVerification) {
  auto a = hash_password("correct horse");
  auto b = hash_password("correct horse");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_TRUE(a->starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << *a;
  EXPECT_NE(*a, *b);
  EXPECT_EQ(verify_password(*a, "correct horse"), true);
  EXPECT_EQ(verify_password(*a, "correct horsE"), false);
  // The first and last fail on the prefix; the middle one passes it and fails in libargon2's
  // decoding. Both ways must give the same message start.
  for (const char* broken : {"plain text", "$argon2id$v=19$m=19456,t=2,p=1$short", ""}) {
    auto r = verify_password(broken, "x");
    ASSERT_FALSE(r.has_value()) << broken;
    EXPECT_TRUE(r.error().get_if<core::DomainError::Internal>()->error.message.starts_with(
        "Invalid password hash: "));
  }
  EXPECT_FALSE(verify_against_dummy("anything"));
}

TEST(WorkSlots, NeverMoreHoldersThanSlots) {
  WorkSlots gate(2);
  std::atomic<int> inside{0}, peak{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      gate.acquire();
      const int now = ++inside;
      int seen = peak.load();
      // A failed exchange reloads seen, so the loop ends once this thread's count is stored or a
      // higher one is found.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      // Holds the slot long enough for the threads to overlap.
      std::this_thread::sleep_for(10ms);
      --inside;
      gate.release();
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(peak.load(), 2);
  EXPECT_GE(peak.load(), 1);
  EXPECT_EQ(gate.running(), 0u);
}

// Hashing waits for a free slot of the process-wide gate, which has one slot per core.
TEST(WorkSlots, HashingWaitsForTheArgon2Gate) {
  auto& gate = argon2_slots();
  EXPECT_EQ(gate.max(), std::max(1u, std::thread::hardware_concurrency()));
  for (std::size_t i = 0; i < gate.max(); ++i) gate.acquire();
  auto pending = std::async(std::launch::async, [] { return hash_password("x"); });
  EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
  gate.release();
  EXPECT_TRUE(pending.get().has_value());
  // Starts at 1 because one slot was already released above: with 8 slots, 7 remain.
  for (std::size_t i = 1; i < gate.max(); ++i) gate.release();
}

}  // namespace
}  // namespace korvanta::auth
