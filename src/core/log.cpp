/*
 * Looks a logger up by name and creates it on first use with the default logger's sinks.
 */
#include "core/log.h"

#include <mutex>

#include <spdlog/spdlog.h>

namespace korvanta::core {

std::shared_ptr<spdlog::logger> logger(const std::string& target) {
  if (auto existing = spdlog::get(target)) return existing;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // Another thread may have registered the target while this one waited, and spdlog throws on a
  // duplicate name.
  if (auto existing = spdlog::get(target)) return existing;
  const auto& sinks = spdlog::default_logger()->sinks();
  auto made = std::make_shared<spdlog::logger>(target, sinks.begin(), sinks.end());
  spdlog::initialize_logger(made);  // formatter, level filter, registration
  return made;
}

}  // namespace korvanta::core
