/*
 * Passes the target unchanged to the core logger lookup and returns its result.
 */
#include "http/log.h"

#include "core/log.h"

#include <spdlog/spdlog.h>

namespace korvanta::http {

std::shared_ptr<spdlog::logger> module_logger(const std::string& target) {
  return core::logger(target);
}

}  // namespace korvanta::http
