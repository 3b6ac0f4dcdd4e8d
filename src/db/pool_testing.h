#pragma once
// Test helpers of the database layer: a temporary directory removed afterwards, a capture of
// the database logger's events, and result rows made by hand for the row declarations. Used
// only by tests and benchmarks (of every module).

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "db/pool.h"
#include "db/pool_log.h"

namespace korvanta::db::testing {

// A new directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvanta-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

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

// Attaches a capturing sink to a database logger at the given level for its lifetime.
class LogCapture {
 public:
  explicit LogCapture(spdlog::level::level_enum level = spdlog::level::trace,
                      const char* logger = kLogTarget)
      : logger_(named_logger(logger)), sink_(std::make_shared<CaptureSink>()), old_(logger_->level()) {
    logger_->sinks().push_back(sink_);
    logger_->set_level(level);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    std::erase(sinks, sink_);
    logger_->set_level(old_);
  }
  std::vector<Event> events() { return sink_->events(); }
  std::vector<Event> at(spdlog::level::level_enum level) {
    std::vector<Event> out;
    for (auto& e : sink_->events())
      if (e.level == level) out.push_back(e);
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<CaptureSink> sink_;
  spdlog::level::level_enum old_;
};

// A result row of named columns, as a query would give it.
using Columns = std::vector<std::pair<std::string, Row::Value>>;

inline Row make_row(const Columns& cols) {
  auto names = std::make_shared<std::vector<std::string>>();
  std::vector<Row::Value> values;
  for (const auto& [n, v] : cols) {
    names->push_back(n);
    values.push_back(v);
  }
  return Row(names, std::move(values));
}

// A copy of cols with one column replaced, added, or (value nullopt) removed.
inline Columns with(Columns cols, const std::string& name, std::optional<Row::Value> value) {
  for (auto it = cols.begin(); it != cols.end(); ++it) {
    if (it->first != name) continue;
    if (value) {
      it->second = *value;
    } else {
      cols.erase(it);
    }
    return cols;
  }
  if (value) cols.emplace_back(name, *value);
  return cols;
}

inline Row::Value text(std::string s) { return Row::Value(std::move(s)); }
inline Row::Value num(std::int64_t v) { return Row::Value(v); }
inline const Row::Value null = Row::Value(std::monostate{});

}  // namespace korvanta::db::testing
