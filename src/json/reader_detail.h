#pragma once
// What the JSON reader's two files (reader.cpp, reader_values.cpp) share: the digits of a
// number and the text of an integer in fault texts.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace korvanta::json::reading {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

inline std::string integer_text(bool negative, std::uint64_t magnitude) {
  return negative ? fmt::format("-{}", magnitude) : fmt::format("{}", magnitude);
}

}  // namespace korvanta::json::reading
