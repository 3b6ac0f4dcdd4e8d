#include "db/pool_log.h"

#include <mutex>

#include <spdlog/spdlog.h>

namespace korvanta::db {

std::shared_ptr<spdlog::logger> db_logger() {
  if (auto l = spdlog::get(kLogTarget)) return l;
  static std::mutex m;
  std::lock_guard lock(m);
  if (auto l = spdlog::get(kLogTarget)) return l;
  auto base = spdlog::default_logger();
  auto l = std::make_shared<spdlog::logger>(kLogTarget, base->sinks().begin(), base->sinks().end());
  l->set_level(base->level());
  spdlog::register_logger(l);
  return l;
}

}  // namespace korvanta::db
