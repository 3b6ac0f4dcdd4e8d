/*
 * Checks the text helpers with tables of inputs and exact expected bytes, chiefly where Unicode
 * and ASCII rules part: white space, case mapping, and broken UTF-8. Characters that are invisible
 * or ill-formed are written as hex escapes. Some literals are split in two because a hex escape
 * would otherwise swallow a following letter such as a or B.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace korvanta::core {
namespace {

// Each input goes through all three trims, so a row shows that trim_start leaves the end alone and
// trim_end the start.
TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* in;
    const char* both;
    const char* start;
    const char* end;
  } cases[] = {
      {"  abc \t\n", "abc", "abc \t\n", "  abc"},
      // no-break space, ideographic space, em space, next line, line separator
      {"\xC2\xA0\xE3\x80\x80" "a b" "\xE2\x80\x83\xC2\x85\xE2\x80\xA8", "a b",
       "a b\xE2\x80\x83\xC2\x85\xE2\x80\xA8", "\xC2\xA0\xE3\x80\x80" "a b"},
      // zero-width space and the byte order mark are not white space
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF",
       "\xE2\x80\x8Bx\xEF\xBB\xBF"},
      {" \xC2\xA0 ", "", "", ""},
      {"", "", "", ""},
      // a broken sequence is content, never trimmed away
      {" \xC2 ", "\xC2", "\xC2 ", " \xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
  // The no-break space is two bytes outside ASCII, so trim_ascii stops there and also keeps the
  // blank before it.
  EXPECT_EQ(trim_ascii("\t\r\n\f\v x y \xC2\xA0"), "x y \xC2\xA0");
  EXPECT_EQ(trim_ascii(" \t "), "");
}

// Covers mappings that change the length (ß to SS, the fi ligature to FI) and one that depends on
// the neighbouring letters, which a byte-wise or one-to-one mapping would miss.
TEST(CaseMapping, FullUnicodeMappings) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"Straße", "straße", "STRASSE"},
      {"ÉCOLE Été", "école été", "ÉCOLE ÉTÉ"},
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},  // final sigma is mapped by context
      {"İ", "i̇", "İ"},
      {"ﬁ", "ﬁ", "FI"},
      {"ABC-123_xyz", "abc-123_xyz", "ABC-123_XYZ"},
      {"a\xFF\xC3" "B", "a\xFF\xC3" "b", "A\xFF\xC3" "B"},  // broken bytes pass unchanged
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
  }
  // Only the ASCII letters change; À keeps its case because its two bytes lie outside A to Z.
  EXPECT_EQ(ascii_lower("ÀBC"), "Àbc");
  EXPECT_TRUE(iequals_ascii("Content-Type", "content-TYPE"));
  // Differs from the line above by one missing letter, so the lengths decide.
  EXPECT_FALSE(iequals_ascii("Content-Type", "content-typ"));
  // The ASCII comparison does not fold accented letters, though to_lower would.
  EXPECT_FALSE(iequals_ascii("é", "É"));
  EXPECT_TRUE(starts_with_ci("Bearer abc", "bearer "));
  // Text shorter than the prefix never matches, even if it agrees as far as it goes.
  EXPECT_FALSE(starts_with_ci("Bear", "bearer"));
}

// Pins how many replacement characters each kind of broken input gives. A truncated but possible
// start, such as E2 82, is replaced once as a whole. In E0 80 AF the second byte can't follow E0,
// so each of the three bytes is replaced by itself.
TEST(Utf8, ValidationAndLossyDecoding) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    // A std::string, unlike a C string, can carry the embedded zero byte of the last row.
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBE", true, "\xEF\xBF\xBE"},  // a noncharacter is still valid
      {"a\xC0\xAFz", false, "a" + fffd + fffd + "z"},            // overlong slash
      {"\xE0\x80\xAF", false, fffd + fffd + fffd},               // overlong in three bytes
      {"\xED\xA0\x80", false, fffd + fffd + fffd},               // surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},    // above U+10FFFF
      {"\xE2\x82", false, fffd},                                 // truncated at the end
      {"\xE2\x82z", false, fffd + "z"},                          // truncated mid-text
      {"\xF0\x9F\x98", false, fffd},                             // truncated four-byte
      {"\x80\xBF", false, fffd + fffd},                          // stray continuations
      {"\xFF", false, fffd},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << ::testing::PrintToString(c.in);
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << ::testing::PrintToString(c.in);
  }
  // Six letters, the euro sign and the emoji make 8 code points, though they take 14 bytes.
  EXPECT_EQ(utf8_length("Straße€😀"), 8u);
  EXPECT_EQ(utf8_length(""), 0u);
}

TEST(BoolSetting, WordsInAnyCaseElseTheFallback) {
  // The fallback passed is the opposite of the expected answer, so a word that isn't recognised
  // can't pass by accident.
  for (const char* on : {"1", "on", "YES", " True ", "\xC2\xA0on"}) {
    EXPECT_TRUE(parse_bool_setting(on, false)) << on;
  }
  for (const char* off : {"0", "no", "Off", "FALSE\n"}) {
    EXPECT_FALSE(parse_bool_setting(off, true)) << off;
  }
  // Both fallbacks are tried, which shows that the answer comes from the caller; "o n" shows that
  // inner blanks are not removed.
  for (const char* other : {"", "2", "y", "enabled", "o n"}) {
    EXPECT_TRUE(parse_bool_setting(other, true)) << other;
    EXPECT_FALSE(parse_bool_setting(other, false)) << other;
  }
}

// n separators give n + 1 pieces, also at the ends: ",a," has two commas and three pieces, and the
// empty text has one empty piece.
TEST(Split, EveryPieceBetweenSeparatorsEmptyOnesIncluded) {
  const struct {
    std::string_view in;
    std::vector<std::string_view> pieces;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {",a,", {"", "a", ""}},
      {",", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.in, ','), c.pieces) << c.in;
}

}  // namespace
}  // namespace korvanta::core
