#pragma once
// KORVANTA_ASSERT(condition, message): an invariant of the code itself, checked in every build.
// When it does not hold the process logs what broke and where (target "korvanta::core",
// critical, then flushed) and aborts: the state is one no caller can have asked for, so going on
// could write what nobody meant. Expected failures (input, storage, peers) are values, never
// asserts.

#include <source_location>
#include <string_view>

namespace korvanta::core {

[[noreturn]] void assertion_failed(std::string_view condition, std::string_view message,
                                   std::source_location where = std::source_location::current());

}  // namespace korvanta::core

#define KORVANTA_ASSERT(condition, message)                              \
  do {                                                                   \
    if (!(condition)) [[unlikely]]                                       \
      ::korvanta::core::assertion_failed(#condition, (message));         \
  } while (false)
