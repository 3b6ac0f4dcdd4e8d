#include "app/fatal.h"

#include <cstdio>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::app {

void fatal(std::string_view message, std::string_view error) {
  // The log first, flushed: _Exit runs no handler that would write it later.
  auto log = core::logger("korvanta");
  log->error("{}: {}", message, error);
  log->flush();
  spdlog::default_logger()->flush();
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(error.size()), error.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace korvanta::app
