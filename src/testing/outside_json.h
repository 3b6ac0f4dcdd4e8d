#pragma once
// Outside answers past the bounds their readers hold them to: containers nested past the request
// bodies' 128 levels, and lists past the 10 000 entries of an OCR answer.
#include <cstddef>
#include <string>

namespace korvanta::outside_json {

inline const std::string kTooDeep = "nested deeper than 128 levels";

// `levels` lists (or objects) inside each other around a number.
inline std::string nested(std::size_t levels, bool objects = false) {
  std::string text;
  text.reserve(levels * 6 + 1);
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
  text += "1";
  for (std::size_t i = 0; i < levels; ++i) text += objects ? '}' : ']';
  return text;
}

// `n` copies of the entry, comma-separated (a list's inside).
inline std::string entries(std::size_t n, const std::string& entry = "{}") {
  std::string text;
  text.reserve(n * (entry.size() + 1));
  for (std::size_t i = 0; i < n; ++i) (text += i ? "," : "") += entry;
  return text;
}

}  // namespace korvanta::outside_json
