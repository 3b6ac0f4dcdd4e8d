/*
 * Builds UUID text from 16 random bytes with six bits overwritten, and checks the shape of such
 * text without looking at those bits.
 */
#include "core/uuid.h"

#include <array>
#include <cstdint>

#include "core/encoding.h"

namespace korvanta::core {

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  random_fill(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  const std::string h = hex_encode(b);
  // Byte 6 is hex digits 12 and 13, so the third group starts with "4".
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Hyphen positions count the earlier hyphens: 8, 8+1+4 = 13, then 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (hex_digit_value(c) < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace korvanta::core
