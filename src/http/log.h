#pragma once
// The module's loggers, one per target, sharing the sinks of the default logger.

#include <memory>
#include <string>

namespace spdlog { class logger; }

namespace korvanta::http {

std::shared_ptr<spdlog::logger> module_logger(const std::string& target);

}  // namespace korvanta::http
