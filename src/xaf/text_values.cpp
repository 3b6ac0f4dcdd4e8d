#include "xaf/text_values.h"

#include "core/text.h"

namespace korvanta::xaf {

namespace {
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

}  // namespace korvanta::xaf
