/*
 * Hooks a recording sink onto a logger for a scope and filters what it recorded by level; the
 * destructor restores the level saved at construction, so overlapping captures of one target must
 * end in reverse order.
 */
#include "testing/log_capture.h"

#include "core/log.h"

namespace korvanta::testing {

// old_ is read through logger_, so logger_ must stay declared before it.
LogCapture::LogCapture(const std::string& target, spdlog::level::level_enum level)
    : logger_(core::logger(target)), sink_(std::make_shared<CaptureSink>()), old_(logger_->level()) {
  logger_->sinks().push_back(sink_);
  logger_->set_level(level);
}

LogCapture::~LogCapture() {
  // Matches by pointer, so other sinks on the logger stay attached.
  std::erase(logger_->sinks(), sink_);
  logger_->set_level(old_);
}

std::vector<Event> LogCapture::at(spdlog::level::level_enum level) {
  std::vector<Event> out;
  // Exact level only: asking for warn leaves out err.
  for (auto& e : sink_->events())
    if (e.level == level) out.push_back(e);
  return out;
}

}  // namespace korvanta::testing
