#pragma once
// SQL statements per item of one run, counted from the pool's statement log in a run of its own
// (the log costs more than the statements), its usual sinks silenced meanwhile.

#include <memory>

#include <spdlog/sinks/null_sink.h>

#include "db/pool_log.h"
#include "testing/log_capture.h"

namespace korvanta::bench {

// `run` returns whether the run succeeded; a failed run counts nothing (a negative figure).
template <class Run>
double statements_per_item(Run&& run, double items) {
  auto query_log = db::query_logger();
  auto sinks = query_log->sinks();
  query_log->sinks() = {std::make_shared<spdlog::sinks::null_sink_mt>()};
  double statements = -1;
  {
    testing::LogCapture log(db::kQueryLogTarget, spdlog::level::debug);
    if (run()) statements = static_cast<double>(log.events().size()) / items;
  }
  query_log->sinks() = sinks;
  return statements;
}

}  // namespace korvanta::bench
