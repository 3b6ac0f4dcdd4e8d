/*
 * Trims, case-maps, validates, decodes and splits UTF-8 text. The Unicode functions walk the input
 * through next_code_point, which reports a broken sequence as a negative value; each caller
 * decides whether that means content, a failure or a replacement character. Case mapping goes to
 * ICU instead, and the ASCII helpers compare single bytes without regard to the C locale. ICU
 * offsets are 32-bit signed, so input lengths are cast to that type.
 */
#include "core/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace korvanta::core {

namespace {

// ICU's UTF-8 macros work on unsigned bytes, while string_view holds plain char.
const std::uint8_t* bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Reads the code point at i and moves i past it; ill-formed input gives a negative value and
// moves past its maximal subpart, so each bad sequence counts once.
UChar32 next_code_point(std::string_view s, std::int32_t& i) {
  UChar32 c;
  U8_NEXT(bytes(s), i, static_cast<std::int32_t>(s.size()), c);
  return c;
}

// The sign test makes a broken sequence count as content, so trimming stops at it.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Byte offset of the first code point that is not white space.
std::size_t leading_space(std::string_view s) {
  std::int32_t i = 0;
  while (static_cast<std::size_t>(i) < s.size()) {
    // Reads ahead with a copy: i must stay at the start of the code point that ends the run, not
    // behind it.
    std::int32_t j = i;
    if (!is_white_space(next_code_point(s, j))) break;
    i = j;
  }
  return static_cast<std::size_t>(i);
}

// Byte offset just past the last code point that is not white space.
std::size_t end_of_content(std::string_view s) {
  // Scans forward over the whole text and remembers the end of the latest content. For "a b " it
  // becomes 1, then 3, and the last blank leaves it at 3. Text of white space alone leaves it at
  // 0, which gives an empty result.
  std::size_t end = 0;
  std::int32_t i = 0;
  while (static_cast<std::size_t>(i) < s.size()) {
    if (!is_white_space(next_code_point(s, i))) end = static_cast<std::size_t>(i);
  }
  return end;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

using CaseMapFn = void (*)(const char*, std::uint32_t, icu::StringPiece, icu::ByteSink&,
                           icu::Edits*, UErrorCode&);

// Both case functions share this. The output may be longer than the input, as when ß becomes SS,
// so the reserved size is only a first guess.
std::string map_case(std::string_view s, CaseMapFn map) {
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no Turkish or Lithuanian special rules, the same result everywhere.
  map("", 0, icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())), sink, nullptr,
      status);
  // If ICU reports a failure the caller gets its text back unmapped, since the signature has no
  // way to report an error.
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

}  // namespace

std::string trim(std::string_view s) {
  const std::size_t start = leading_space(s);
  // The front goes first, so end_of_content returns an offset into the shortened view. If
  // everything was white space the view is now empty and so is the result.
  s.remove_prefix(start);
  return std::string(s.substr(0, end_of_content(s)));
}

std::string trim_start(std::string_view s) { return std::string(s.substr(leading_space(s))); }

std::string trim_end(std::string_view s) { return std::string(s.substr(0, end_of_content(s))); }

// Returns a view into the caller's text, without a copy, so it is valid only as long as that text.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// utf8ToLower is overloaded; the cast picks the form that writes to a ByteSink.
std::string to_lower(std::string_view s) { return map_case(s, static_cast<CaseMapFn>(&icu::CaseMap::utf8ToLower)); }

std::string to_upper(std::string_view s) { return map_case(s, static_cast<CaseMapFn>(&icu::CaseMap::utf8ToUpper)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte characters lie outside A to Z and pass unchanged, so the text stays as
  // well-formed as it was.
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view s) {
  std::int32_t i = 0;
  while (static_cast<std::size_t>(i) < s.size()) {
    if (next_code_point(s, i) < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::int32_t i = 0;
  while (static_cast<std::size_t>(i) < in.size()) {
    const std::int32_t start = i;
    // i has moved past the sequence in either case, so the loop always advances. "\xE2\x82z" gives
    // one U+FFFD for the two truncated bytes, then copies the z.
    if (next_code_point(in, i) < 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else {
      out.append(in.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  std::int32_t i = 0;
  while (static_cast<std::size_t>(i) < s.size()) {
    // Only the advance is wanted. A broken sequence counts as one, the same as its replacement in
    // utf8_lossy.
    next_code_point(s, i);
    ++n;
  }
  return n;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

bool parse_bool_setting(std::string_view s, bool fallback) {
  // Uses the Unicode trim, so a no-break space around the word is dropped as well.
  const std::string v = to_lower(trim(s));
  if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
  if (v == "0" || v == "no" || v == "off" || v == "false") return false;
  return fallback;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(separator);
    // When no separator is left, at is npos and substr takes the whole rest. That last piece is
    // pushed before the return, so the result has at least one piece: "a," gives "a", then "".
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace korvanta::core
