#include "app/pending_restore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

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

// A live database in WAL mode whose marker is in its file and whose `count` bookings are only in
// its write-ahead log, as a server killed before its next checkpoint leaves it.
void live_with_bookings_in_log(const fs::path& file, int count) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; CREATE TABLE m(v TEXT); INSERT INTO m VALUES "
                         "('live'); CREATE TABLE b(n); PRAGMA wal_checkpoint(TRUNCATE);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO b VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// The bookings the file holds when it is opened alone, without anything that lies beside it.
int bookings_alone(const fs::path& file) {
  testing::TempDir elsewhere;
  fs::copy_file(file, elsewhere / "alone.db");
  sqlite3* db = nullptr;
  sqlite3_open((elsewhere / "alone.db").c_str(), &db);
  sqlite3_stmt* st = nullptr;
  int out = -1;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM b", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out = sqlite3_column_int(st, 0);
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
  live_with_bookings_in_log(live, 5);
  ASSERT_EQ(bookings_alone(live), 0);  // the bookings are in the log only
  testing::write_file(dir / "k.db-audit", "kept rows");
  testing::write_file(pending, database_bytes(dir, "restored"));

  activate_pending_restore(live.string());

  EXPECT_EQ(marker_of(live), "restored");
  const std::string aside =
      "pre_restore_" + core::format_local(clock.now(), "%Y-%m-%d_%H-%M-%S") + ".db";
  // The log was written into the file before it moved: the copy alone holds every booking, and
  // the emptied log went with it.
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"k.db", aside, aside + "-audit",
                                                         aside + "-shm", aside + "-wal"}));
  EXPECT_EQ(bookings_alone(dir / aside), 5);
  EXPECT_EQ(fs::file_size(dir / (aside + "-wal")), 0u);
  EXPECT_EQ(testing::read_file(dir / (aside + "-audit")), "kept rows");

  auto events = sink->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "Huidige database bewaard als " + (dir / aside).string());
  EXPECT_EQ(events[1].text, "Pending restore geactiveerd — nieuwe live database: " +
                                  live.string());

  // A second activation in the same second never overwrites the first copy.
  const std::string aside_bytes = testing::read_file(dir / aside);
  testing::write_file(pending, database_bytes(dir, "again"));
  activate_pending_restore(live.string());
  EXPECT_EQ(marker_of(live), "again");
  EXPECT_EQ(testing::read_file(dir / aside), aside_bytes);
  const std::string second = aside.substr(0, aside.size() - 3) + "_1.db";
  EXPECT_EQ(marker_of(dir / second), "restored");
  EXPECT_EQ(names(dir.path()).size(), 6u);
}

// When the live log cannot be written into its file, nothing is moved: a copy set aside without
// its log would lack the bookings in it, should the renames be cut short.
TEST_F(PendingRestore, ALogThatCannotBeWrittenIntoItsFileMovesNothing) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& live)> make;
  };
  sqlite3* reader = nullptr;
  const std::vector<Case> cases = {
      {"a reader holds the log",
       [&](const fs::path& f) {
         live_with_bookings_in_log(f, 5);
         sqlite3_open(f.c_str(), &reader);
         sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM b;", nullptr, nullptr, nullptr);
       }},
      {"the live file is no database",
       [](const fs::path& f) {
         testing::write_file(f, std::string(4096, 'x'));
         testing::write_file(f.string() + "-wal", std::string(4096, 'y'));
       }},
      {"the log is a folder",
       [](const fs::path& f) {
         testing::write_file(f, database_bytes(testing::TempDir{}, "live"));
         fs::create_directory(f.string() + "-wal");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    fs::create_directory(folder);
    c.make(folder / "k.db");
    const std::string restored = database_bytes(dir, "restored");
    testing::write_file(folder / "pending_restore.db", restored);
    const auto before = names(folder);
    const auto events_before = sink->events().size();

    activate_pending_restore((folder / "k.db").string());

    EXPECT_EQ(names(folder), before);
    EXPECT_EQ(testing::read_file(folder / "pending_restore.db"), restored);
    auto events = sink->events();
    ASSERT_EQ(events.size(), events_before + 1);
    EXPECT_EQ(events.back().level, spdlog::level::err);
    const std::string& text = events.back().text;
    EXPECT_TRUE(text.starts_with("Restore activation failed: the write-ahead log of " +
                                 (folder / "k.db").string() + " could not be written into it ("))
        << text;
    EXPECT_TRUE(text.ends_with("); nothing is moved and " +
                               (folder / "pending_restore.db").string() +
                               " waits for the next start"))
        << text;
    if (reader) {
      sqlite3_close(reader);
      reader = nullptr;
      // Once the reader has gone the next start activates, the copy whole.
      activate_pending_restore((folder / "k.db").string());
      EXPECT_EQ(marker_of(folder / "k.db"), "restored");
      const auto now = names(folder);
      ASSERT_EQ(now.size(), 2u);
      ASSERT_TRUE(now[1].starts_with("pre_restore_")) << now[1];
      EXPECT_EQ(bookings_alone(folder / now[1]), 5);
    }
  }
}

// An activation cut short after it moved the live file left the file's companions at the live
// name: the next start puts them beside the copy set aside last, under its stamp, whether or not
// a restore still waits, and sets nothing aside under a stamp of its own.
TEST_F(PendingRestore, CompanionsLeftAtTheLiveNameJoinTheCopySetAsideLast) {
  // Ordered by stamp and then by number, the last is _10; none of the other names is a copy.
  const std::string parted = "pre_restore_2026-01-02_14-05-09_10.db";
  const std::vector<std::string> copies = {"pre_restore_2025-12-31_23-59-59.db",
                                           "pre_restore_2026-01-02_14-05-09_9.db", parted,
                                           "pre_restore_2026-01-02_14-05-09_x.db",
                                           "pre_restore_zzz.db"};
  const std::vector<std::string> companions = {"-audit", "-shm", "-wal"};
  for (const bool restore_waits : {true, false}) {
    SCOPED_TRACE(restore_waits ? "a restore waits" : "no restore waits");
    const fs::path folder = dir / (restore_waits ? "waits" : "none");
    fs::create_directory(folder);
    for (const auto& copy : copies) testing::write_file(folder / copy, "copy " + copy);
    // The log is empty: the activation wrote it into its file before it moved anything.
    for (const auto& suffix : companions)
      testing::write_file(folder / ("k.db" + suffix), suffix == "-wal" ? "" : suffix);
    if (restore_waits)
      testing::write_file(folder / "pending_restore.db", database_bytes(dir, "restored"));

    activate_pending_restore((folder / "k.db").string());

    std::vector<std::string> expected = copies;
    for (const auto& suffix : companions) expected.push_back(parted + suffix);
    if (restore_waits) expected.push_back("k.db");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(folder), expected);
    for (const auto& suffix : companions)
      EXPECT_EQ(testing::read_file(folder / (parted + suffix)), suffix == "-wal" ? "" : suffix);
    for (const auto& copy : copies) EXPECT_EQ(testing::read_file(folder / copy), "copy " + copy);
    if (restore_waits) {
      EXPECT_EQ(marker_of(folder / "k.db"), "restored");
    }
  }
}

// A log that still holds frames with no database beside it is no parted activation's: joined to
// a copy it would be read into books it does not belong to.
TEST_F(PendingRestore, ALogWithFramesAndNoDatabaseJoinsNoCopy) {
  const std::string copy = "pre_restore_2026-01-02_14-05-09.db";
  testing::write_file(dir / copy, "copy");
  testing::write_file(dir / "k.db-wal", "frames");
  testing::write_file(dir / "k.db-audit", "rows");
  activate_pending_restore(live.string());
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"k.db-audit", "k.db-wal", copy}));
  EXPECT_EQ(testing::read_file(dir / "k.db-wal"), "frames");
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
