#include "core/assert.h"

#include <cstdio>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::core {

void assertion_failed(std::string_view condition, std::string_view message,
                      std::source_location where) {
  // Also on standard error: the logger may not be set up yet, or may be the one that broke.
  std::fprintf(stderr, "assertion failed: %.*s (%.*s) at %s:%u\n",
               static_cast<int>(message.size()), message.data(),
               static_cast<int>(condition.size()), condition.data(), where.file_name(),
               static_cast<unsigned>(where.line()));
  if (auto log = logger("korvanta::core")) {
    log->critical("assertion failed: {} ({}) at {}:{}", message, condition, where.file_name(),
                  where.line());
    log->flush();
  }
  std::abort();
}

}  // namespace korvanta::core
