#include "http/log.h"

#include <mutex>

#include <spdlog/spdlog.h>

namespace korvanta::http {

std::shared_ptr<spdlog::logger> module_logger(const std::string& target) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (auto l = spdlog::get(target)) return l;
  auto def = spdlog::default_logger();
  auto l = std::make_shared<spdlog::logger>(target, def->sinks().begin(), def->sinks().end());
  l->set_level(def->level());
  spdlog::register_logger(l);
  return l;
}

}  // namespace korvanta::http
