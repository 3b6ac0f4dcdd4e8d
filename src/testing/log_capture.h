#pragma once
// Capturing what a logger writes: a sink that keeps every event, and a scope that attaches one
// to a named logger at a chosen level.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace korvanta::testing {

struct Event {
  spdlog::level::level_enum level;
  std::string text;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    events_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<Event> events_;
};

// Attaches a capturing sink to the logger of a target (core::logger) at the given level for
// its lifetime.
class LogCapture {
 public:
  LogCapture(const std::string& target, spdlog::level::level_enum level);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Event> events() { return sink_->events(); }
  std::vector<Event> at(spdlog::level::level_enum level);

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<CaptureSink> sink_;
  spdlog::level::level_enum old_;
};

}  // namespace korvanta::testing
