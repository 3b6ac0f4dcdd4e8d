#include "app/termination.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "audit/audit_log.h"
#include "testing/database.h"
#include "testing/temp_dir.h"

namespace korvanta::app {
namespace {

TEST(TerminationDeathTest, ASignalWritesQueuedAuditWorkBeforeTheProcessEnds) {
  korvanta::testing::TempDir dir;
  const std::string marker = (dir / "row").string();
  EXPECT_EXIT(
      {
        watch_termination_signals();
        audit::defer([marker] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          korvanta::testing::write_file(marker, "row");
        });
        ::kill(::getpid(), SIGTERM);
        for (;;) ::pause();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(korvanta::testing::read_file(marker), "row");
}

// A change that holds a connection when the stop begins commits, queues its audit work and gives
// its connection back only later: the stop writes the queued audit work after that, not before,
// and hands out no connection any more.
TEST(Termination, TheStopWritesTheAuditQueueOnlyOnceEveryLentConnectionIsBack) {
  korvanta::testing::TempDir dir;
  auto pool = korvanta::testing::schema_pool(dir / "books.db");
  ASSERT_TRUE(pool.execute("INSERT INTO companies (id, name) VALUES ('default', 'Standaard')"));
  checkpoint_on_stop(pool);
  const std::string marker = (dir / "row").string();
  std::atomic<bool> held{false};
  std::thread change([&] {
    auto tx = pool.begin_immediate();
    ASSERT_TRUE(tx);
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(tx->execute("INSERT INTO settings (company_id, key, value) VALUES ('default', "
                            "'late', '1')"));
    ASSERT_TRUE(tx->commit());
    audit::defer([marker] { korvanta::testing::write_file(marker, "row"); });
  });
  while (!held) std::this_thread::yield();
  stop_in_order();
  change.join();
  EXPECT_EQ(korvanta::testing::read_file(marker), "row");
  auto later = pool.fetch_one("SELECT 1");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, db::DbError::Kind::PoolClosed);
}

}  // namespace
}  // namespace korvanta::app
