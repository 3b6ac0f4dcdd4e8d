/*
 * Trims texts through one function, on which both optional forms rest, and cuts UTF-8 text without
 * copying it.
 */
#include "xaf/text_values.h"

#include "core/text.h"

namespace korvanta::xaf {

namespace {
// Bytes of 0x80 and up fail, as they may belong to a non-ASCII space such as U+00A0.
bool plain_end(unsigned char c) { return c > 0x20 && c < 0x7F; }
}  // namespace

std::string trimmed(std::string_view s) {
  // Most texts of a file need no trimming: spare them the Unicode pass.
  if (s.empty() || (plain_end(static_cast<unsigned char>(s.front())) &&
                    plain_end(static_cast<unsigned char>(s.back()))))
    return std::string(s);
  return core::trim(s);
}

std::optional<std::string> optional_trimmed(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return non_empty_trimmed(*s);
}

std::optional<std::string> non_empty_trimmed(std::string_view s) {
  auto t = trimmed(s);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string_view first_chars(std::string_view s, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes (10xxxxxx) are not counted, so a cut falls before a lead byte: "één" cut
    // to 2 gives "éé", four bytes.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == max) return s.substr(0, i);
    ++chars;
  }
  return s;
}

}  // namespace korvanta::xaf
