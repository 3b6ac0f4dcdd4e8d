#include "app/pending_restore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/date.h"
#include "core/log.h"
#include "testing/database.h"
#include "testing/log_capture.h"

#include <spdlog/spdlog.h>

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// A complete database file holding one marker value.
std::string database_bytes(const testing::TempDir& dir, const std::string& marker) {
  const auto file = dir / ("make-" + marker + ".db");
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, ("CREATE TABLE m(v TEXT); INSERT INTO m VALUES ('" + marker + "');").c_str(),
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::string bytes = testing::read_file(file);
  fs::remove(file);
  return bytes;
}

std::string marker_of(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, "SELECT v FROM m", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class PendingRestore : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<testing::CaptureSink> sink = std::make_shared<testing::CaptureSink>();
  fs::path live = dir / "k.db";
  fs::path pending = dir / "pending_restore.db";
  void SetUp() override { core::logger("korvanta")->sinks().push_back(sink); }
  void TearDown() override { core::logger("korvanta")->sinks().pop_back(); }
};

TEST_F(PendingRestore, NoPendingFileChangesNothing) {
  testing::write_file(live, database_bytes(dir, "live"));
  activate_pending_restore(live.string());
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"k.db"}));
  EXPECT_TRUE(sink->events().empty());
}

TEST_F(PendingRestore, LiveFileAndItsLogMoveAsideTogether) {
  // Both activations below fall in the same second.
  core::FixedClock clock(core::from_utc(*core::DateTime::parse("2026-01-02 14:05:09")));
  core::set_clock(&clock);
  struct ClockReset {
    ~ClockReset() { core::set_clock(nullptr); }
  } reset;
  const std::string live_bytes = database_bytes(dir, "live");
  testing::write_file(live, live_bytes);
  testing::write_file(dir / "k.db-wal", "old log");
  testing::write_file(dir / "k.db-shm", "old index");
  testing::write_file(pending, database_bytes(dir, "restored"));

  activate_pending_restore(live.string());

  EXPECT_EQ(marker_of(live), "restored");
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_FALSE(fs::exists(dir / "k.db-wal"));
  EXPECT_FALSE(fs::exists(dir / "k.db-shm"));
  auto files = names(dir.path());
  ASSERT_EQ(files.size(), 4u);
  const std::string aside = files[1];  // k.db sorts first, then pre_restore_*.db
  EXPECT_EQ(aside, "pre_restore_" + core::format_local(clock.now(), "%Y-%m-%d_%H-%M-%S") + ".db");
  EXPECT_EQ(files[2], aside + "-shm");
  EXPECT_EQ(files[3], aside + "-wal");
  // Compared as bytes: opening the copy would let SQLite act on the companions beside it.
  EXPECT_EQ(testing::read_file(dir / aside), live_bytes);
  EXPECT_EQ(testing::read_file(dir / (aside + "-wal")), "old log");
  EXPECT_EQ(testing::read_file(dir / (aside + "-shm")), "old index");

  auto events = sink->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "Huidige database bewaard als " + (dir / aside).string());
  EXPECT_EQ(events[1].text, "Pending restore geactiveerd — nieuwe live database: " +
                                  live.string());

  // A second activation in the same second never overwrites the first copy.
  testing::write_file(pending, database_bytes(dir, "again"));
  activate_pending_restore(live.string());
  EXPECT_EQ(marker_of(live), "again");
  EXPECT_EQ(testing::read_file(dir / aside), live_bytes);
  const std::string second = aside.substr(0, aside.size() - 3) + "_1.db";
  EXPECT_EQ(marker_of(dir / second), "restored");
  EXPECT_EQ(names(dir.path()).size(), 5u);
}

TEST_F(PendingRestore, PendingWithoutLiveBecomesLive) {
  testing::write_file(pending, database_bytes(dir, "restored"));
  activate_pending_restore(live.string());
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"k.db"}));
  EXPECT_EQ(marker_of(live), "restored");
  auto events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, spdlog::level::info);
}

TEST_F(PendingRestore, UnsoundPendingFileStaysWhereItIs) {
  const std::string live_bytes = database_bytes(dir, "live");
  std::string corrupt = database_bytes(dir, "restored");
  corrupt.resize(corrupt.size() / 2);  // the header is intact, pages are missing
  for (const std::string& bad : {std::string("not a database at all"), corrupt}) {
    testing::write_file(live, live_bytes);
    testing::write_file(pending, bad);
    activate_pending_restore(live.string());
    EXPECT_EQ(marker_of(live), "live");
    EXPECT_EQ(testing::read_file(pending), bad);
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"k.db", "pending_restore.db"}));
  }
  auto events = sink->events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.level, spdlog::level::err);
    EXPECT_TRUE(e.text.starts_with("Restore activation failed: ")) << e.text;
  }
}

// The pending file is locked before it is renamed in and the lock is kept, so that the new live
// file is this server's under every name; one whose lock another process holds stays waiting.
TEST_F(PendingRestore, ThePendingFileIsLockedBeforeItGoesLiveAndTheLockIsKept) {
  // A lock taken on a description of its own meets any other description's, even in one process.
  const auto free_to_lock = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
  };
  testing::write_file(live, database_bytes(dir, "live"));
  testing::write_file(pending, database_bytes(dir, "restored"));
  const int other = ::open(pending.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  activate_pending_restore(live.string());
  ::close(other);
  EXPECT_EQ(marker_of(live), "live");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"k.db", "pending_restore.db"}));
  auto events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, spdlog::level::err);
  EXPECT_EQ(events[0].text, "Restore activation failed: " + pending.string() +
                                " cannot be locked (in use by another server); it stays in place");

  ASSERT_TRUE(free_to_lock(pending));
  activate_pending_restore(live.string());
  EXPECT_EQ(marker_of(live), "restored");
  EXPECT_FALSE(free_to_lock(live));
}

TEST_F(PendingRestore, BareFileNameWorksInTheWorkingDirectory) {
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  testing::write_file("k.db", database_bytes(dir, "live"));
  testing::write_file("pending_restore.db", database_bytes(dir, "restored"));
  activate_pending_restore("k.db");
  EXPECT_EQ(marker_of(dir / "k.db"), "restored");
  EXPECT_EQ(names(dir.path()).size(), 2u);
  fs::current_path(cwd);
}

}  // namespace
}  // namespace korvanta::app
