#pragma once
// Log set-up: the level filter from KORVANTA_LOG, the log directory, korvanta.log and the line
// format. Every event goes to the log file, or to standard output only when the file cannot be
// opened.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/common.h>
#include <spdlog/formatter.h>

namespace korvanta::app {

// A filter expression: comma-separated items, each a level name (the level of every target) or
// "target=level" (the level of exactly that target). Levels: error, warn, info, debug, trace,
// off. Blanks around items are ignored.
struct LogFilter {
  spdlog::level::level_enum global = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum> targets;
};
// nullopt when the expression does not parse (the caller then uses "info").
std::optional<LogFilter> parse_log_filter(std::string_view expression);

// The directory korvanta.log goes to, from DATABASE_URL and APPDATA (see logging.cpp).
std::filesystem::path log_directory(const std::optional<std::filesystem::path>& work_dir);

// The line format: "2024-03-31T12:00:05.123456Z  INFO target: message", UTC, microseconds.
// With colour the level carries ANSI colour codes.
class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool colour) : colour_(colour) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  bool colour_;
};

// Installs the process-wide logging. Called once, right after config.env has been read.
void init_logging(const std::optional<std::filesystem::path>& work_dir);

}  // namespace korvanta::app
