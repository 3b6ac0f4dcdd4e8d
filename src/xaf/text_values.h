#pragma once
// Trimming as the audit-file conversions use it: Unicode white space at both ends; an optional
// text that is empty after trimming is absent. And cutting a text to the schema's length.

#include <optional>
#include <string>
#include <string_view>

namespace korvanta::xaf {

std::string trimmed(std::string_view s);
std::optional<std::string> optional_trimmed(const std::optional<std::string>& s);
std::optional<std::string> non_empty_trimmed(std::string_view s);

// The first `max` characters of a UTF-8 text: the schema counts lengths in characters.
std::string_view first_chars(std::string_view s, std::size_t max);

}  // namespace korvanta::xaf
