// One backup read at a time, the backup loop waiting for its turn, and the free space a read
// must find before it copies.
#include "backup/read_turn.h"

#include <sys/statvfs.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace korvanta::backup {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

TEST(BackupReadTurn, OneAtATimeAndAWaiterGetsItWhenFreed) {
  auto first = try_read_turn();
  ASSERT_TRUE(first);
  EXPECT_FALSE(try_read_turn());
  EXPECT_FALSE(wait_read_turn(milliseconds(50)));

  std::atomic<bool> got = false;
  std::thread waiter([&] {
    auto turn = wait_read_turn(milliseconds(10'000));
    got = turn.has_value();
    EXPECT_FALSE(try_read_turn());  // held by the waiter now
  });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(got);
  first.reset();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(try_read_turn());  // and free again once the waiter is done
}

TEST(BackupReadTurn, FreeSpaceCountsEveryCopyOnItsFileSystemAndTheMargin) {
  testing::TempDir dir;
  struct statvfs vfs{};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  ASSERT_GT(free, 4 * kSpaceMargin) << "the test needs some room in " << dir.path();
  const std::string a = dir.path().string();
  fs::create_directory(dir / "b");
  const std::string b = (dir / "b").string();
  const std::uint64_t fits = (free - kSpaceMargin) / 4;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::uint64_t>> needs;
    std::string outcome;  // "ok", or the key of the refusal
  };
  const Case cases[] = {
      {"a small copy", {{a, 1024}}, "ok"},
      {"two copies that fit together", {{a, fits}, {b, fits}}, "ok"},
      {"all that is free, without the margin", {{a, free - kSpaceMargin / 2}},
       "error.backup.insufficient_space"},
      {"two copies on one file system that fit only alone",
       {{a, (free - kSpaceMargin) * 3 / 5}, {b, (free - kSpaceMargin) * 3 / 5}},
       "error.backup.insufficient_space"},
  };
  for (const auto& c : cases) {
    auto r = check_free_space(c.needs);
    std::string outcome = "ok";
    if (!r) {
      const auto* v = r.error().get_if<core::DomainError::Validation>();
      outcome = v ? v->text.substr(0, v->text.find('|')) : r.error().text();
    }
    EXPECT_EQ(outcome, c.outcome) << c.what;
  }
  auto refused = check_free_space(std::vector<std::pair<std::string, std::uint64_t>>{{a, free}});
  ASSERT_FALSE(refused);
  // The free figure moves with whatever else writes there; the need is the copies and the margin.
  EXPECT_TRUE(refused.error().get_if<core::DomainError::Validation>()->text.starts_with(
      "error.backup.insufficient_space|needed_mb=" +
      std::to_string((free + kSpaceMargin + (1 << 20) - 1) >> 20) + "&free_mb="))
      << refused.error().text();
  // A directory that is not there is no room.
  auto missing = check_free_space(
      std::vector<std::pair<std::string, std::uint64_t>>{{(dir / "nope").string(), 1}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<core::DomainError::Storage>());
}

}  // namespace
}  // namespace korvanta::backup
