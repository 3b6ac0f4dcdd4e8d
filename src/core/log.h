#pragma once
// One spdlog logger per target (the module path of the code that logs, "korvanta::db",
// "integrations", ...). Every logger made here shares the sinks of the default logger and takes
// its level from the filter that start-up installs, so events of every target end up in the one
// log output. Before start-up has set logging up (unit tests), loggers write where the default
// logger writes.

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace korvanta::core {

inline std::shared_ptr<spdlog::logger> logger(const std::string& target) {
  if (auto existing = spdlog::get(target)) return existing;
  const auto& sinks = spdlog::default_logger()->sinks();
  auto made = std::make_shared<spdlog::logger>(target, sinks.begin(), sinks.end());
  try {
    spdlog::initialize_logger(made);  // formatter, level filter, registration
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered the same target first: use that one.
    if (auto existing = spdlog::get(target)) return existing;
  }
  return made;
}

}  // namespace korvanta::core
