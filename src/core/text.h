#pragma once
// Text helpers on ICU. Input is UTF-8; invalid sequences are handled as each function says.

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::core {

// Removes leading and trailing code points with the Unicode White_Space property. A broken
// UTF-8 sequence counts as content.
std::string trim(std::string_view s);
std::string trim_start(std::string_view s);
std::string trim_end(std::string_view s);
// ASCII-only trimming (blank, tab, CR, LF, FF, VT), for protocol texts.
std::string_view trim_ascii(std::string_view s);

// Full Unicode case mapping, the same in every locale (German sharp s upper-cases to "SS",
// a final capital sigma lower-cases to "ς"). Broken UTF-8 bytes pass unchanged.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view s);
// Decodes bytes as UTF-8, putting one U+FFFD in place of each maximal ill-formed subpart
// (an overlong two-byte form gives two, a truncated sequence one).
std::string utf8_lossy(std::string_view bytes);
std::size_t utf8_length(std::string_view s);  // code points in valid UTF-8

bool starts_with_ci(std::string_view s, std::string_view prefix);  // ASCII case-insensitive

// Setting booleans: "1", "on", "yes", "true" are true, "0", "no", "off", "false" false
// (trimmed, any case); anything else is the caller's default.
bool parse_bool_setting(std::string_view s, bool fallback);

// The pieces between separators, empty ones included: "a,,b" gives "a", "", "b"; "" gives one
// empty piece. The pieces view `s`.
std::vector<std::string_view> split(std::string_view s, char separator);

}  // namespace korvanta::core
