/*
 * Builds pieces of generated SQL text: quoted names and numbered placeholders.
 */
#include "db/identifiers.h"

namespace korvanta::db {

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // The added quote goes before the original: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::vector<std::string> quote_identifiers(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(quote_identifier(n));
  return out;
}

std::vector<std::string> numbered_placeholders(std::size_t first, std::size_t end,
                                               std::size_t offset) {
  std::vector<std::string> out;
  // The sizes are unsigned, so end - first would wrap to a huge reservation if end were smaller.
  if (end > first) out.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) out.push_back("?" + std::to_string(i + offset));
  return out;
}

}  // namespace korvanta::db
