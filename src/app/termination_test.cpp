#include "app/termination.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "audit/audit_log.h"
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

}  // namespace
}  // namespace korvanta::app
