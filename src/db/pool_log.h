#pragma once
// The database layer's loggers, made on first use from the default logger's sinks and level
// so that whatever logging start-up set up applies, and tests can attach a sink of their own.
//   "korvanta::db"        the layer's own events (schema run, tenant report, pool warnings)
//   "korvanta::db::query" every statement at debug level, slow ones at warn level

#include <memory>

namespace spdlog {
class logger;
}

namespace korvanta::db {

inline constexpr const char* kLogTarget = "korvanta::db";
inline constexpr const char* kQueryLogTarget = "korvanta::db::query";

std::shared_ptr<spdlog::logger> named_logger(const char* name);
inline std::shared_ptr<spdlog::logger> db_logger() { return named_logger(kLogTarget); }
inline std::shared_ptr<spdlog::logger> query_logger() { return named_logger(kQueryLogTarget); }

}  // namespace korvanta::db
