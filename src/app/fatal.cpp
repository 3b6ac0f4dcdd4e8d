#include "app/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace korvanta::app {

void fatal(std::string_view message, std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(error.size()), error.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace korvanta::app
