#pragma once
// Forwards to the shared test support (src/testing/), under the names the database layer's
// older tests use: TempDir, and LogCapture on the layer's own logger by default.

#include "db/pool_log.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta::db::testing {

using korvanta::testing::CaptureSink;
using korvanta::testing::Event;
using korvanta::testing::TempDir;

class LogCapture : public korvanta::testing::LogCapture {
 public:
  explicit LogCapture(spdlog::level::level_enum level = spdlog::level::trace,
                      const char* logger = kLogTarget)
      : korvanta::testing::LogCapture(logger, level) {}
};

}  // namespace korvanta::db::testing
