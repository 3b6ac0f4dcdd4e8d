#pragma once
// The database layer's logger (target "korvanta::db"). Made on first use from the default
// logger's sinks and level, so that whatever logging start-up set up applies, and tests can
// attach a sink of their own to it.

#include <memory>

namespace spdlog {
class logger;
}

namespace korvanta::db {

inline constexpr const char* kLogTarget = "korvanta::db";

std::shared_ptr<spdlog::logger> db_logger();

}  // namespace korvanta::db
