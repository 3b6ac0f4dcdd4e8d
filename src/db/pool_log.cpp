#include "db/pool_log.h"

#include <mutex>

#include <spdlog/spdlog.h>

namespace korvanta::db {

std::shared_ptr<spdlog::logger> named_logger(const char* name) {
  if (auto l = spdlog::get(name)) return l;
  static std::mutex m;
  std::lock_guard lock(m);
  if (auto l = spdlog::get(name)) return l;
  auto base = spdlog::default_logger();
  auto l = std::make_shared<spdlog::logger>(name, base->sinks().begin(), base->sinks().end());
  l->set_level(base->level());
  spdlog::register_logger(l);
  return l;
}

}  // namespace korvanta::db
