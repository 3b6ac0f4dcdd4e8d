#pragma once
// One spdlog logger per target (the module path of the code that logs, "korvanta::db",
// "integrations", ...). Every logger made here shares the sinks of the default logger and takes
// its level from the filter that start-up installs, so events of every target end up in the one
// log output. Before start-up has set logging up (unit tests), loggers write where the default
// logger writes. Include <spdlog/spdlog.h> where the logger is used.

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace korvanta::core {

std::shared_ptr<spdlog::logger> logger(const std::string& target);

}  // namespace korvanta::core
