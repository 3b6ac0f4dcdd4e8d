/*
 * Recognises a file's format by its leading bytes and turns its name into a form to offer and a
 * form to store. Both name functions walk the UTF-8 text through each_char and share
 * letter_or_digit. They differ in spaces, control characters and the limit, which counts
 * characters in one and bytes in the other.
 */
#include "documents/file_names.h"

#include <array>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace korvanta::documents {

namespace {

struct Signature {
  std::string_view media_type;
  // The table's sv literals keep NUL bytes: "II*\0"sv is 4 long, where a plain literal would end
  // at 3.
  std::string_view prefix;
  std::size_t needed;  // bytes the test reads
};

using namespace std::string_view_literals;

// WEBP is tested apart: its marker stands at offset 8.
constexpr std::array kSignatures{
    Signature{"application/pdf", "%PDF-"sv, 5},
    Signature{"image/jpeg", "\xFF\xD8\xFF"sv, 3},
    Signature{"image/png", "\x89PNG\r\n\x1A\n"sv, 8},
    Signature{"image/gif", "GIF87a"sv, 6},
    Signature{"image/gif", "GIF89a"sv, 6},
    Signature{"image/tiff", "II*\0"sv, 4},
    Signature{"image/tiff", "MM\0*"sv, 4},
};

bool letter_or_digit(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

// Calls f(code point, its bytes) for each character; a broken sequence is one U+FFFD.
template <class F>
void each_char(std::string_view s, F f) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves i past the character and makes c negative for a broken sequence, so the bytes from
    // start to i are what was consumed.
    U8_NEXT(p, i, n, c);
    if (c < 0) c = 0xFFFD;
    f(c, s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

}  // namespace

std::optional<std::string_view> signature_media_type(std::string_view bytes) {
  // This floor also refuses a bare 3-byte JPEG marker, though its row needs only 3.
  if (bytes.size() < 4) return std::nullopt;
  for (const auto& s : kSignatures)
    if (bytes.size() >= s.needed && bytes.starts_with(s.prefix)) return s.media_type;
  // Bytes 4 to 7 are not looked at.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
    return "image/webp";
  return std::nullopt;
}

bool check_upload_signature(std::string_view bytes) {
  return signature_media_type(bytes).has_value();
}

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  std::size_t chars = 0;
  bool only_spaces = true;
  each_char(name, [&](UChar32 c, std::string_view raw) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return;
    // Noted before the limit is tested, so that a letter after 120 spaces still counts.
    if (c != ' ') only_spaces = false;
    if (chars == 120) return;
    ++chars;
    if (c == ' ' || c == '-' || c == '.' || c == '_' || (c != 0xFFFD && letter_or_digit(c)))
      out += raw;
    else
      out += '_';
  });
  if (only_spaces) return "document";  // the empty name too
  return out;
}

std::string storage_name(std::string_view name) {
  std::string out;
  bool full = false;
  each_char(name, [&](UChar32 c, std::string_view raw) {
    const bool kept = c == '-' || c == '.' || c == '_' || (c != 0xFFFD && letter_or_digit(c));
    const std::size_t n = kept ? raw.size() : 1;
    // Once a character does not fit, nothing later is taken: 99 bytes, then "é", then "b" keeps
    // the 99 and not the "b", so the result is always a prefix.
    if (full || out.size() + n > kMaxStorageNameBytes) {
      full = true;
      return;
    }
    if (kept)
      out += raw;
    else
      out += '_';
  });
  return out;
}

}  // namespace korvanta::documents
