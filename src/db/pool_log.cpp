/*
 * Passes the name straight to core::logger, which supplies the logger returned.
 */
#include "db/pool_log.h"

#include "core/log.h"

#include <spdlog/spdlog.h>

namespace korvanta::db {

std::shared_ptr<spdlog::logger> named_logger(const char* name) { return core::logger(name); }

}  // namespace korvanta::db
