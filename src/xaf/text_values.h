#pragma once
// Trimming as the audit-file conversions use it: Unicode white space at both ends; an optional
// text that is empty after trimming is absent.

#include <optional>
#include <string>
#include <string_view>

namespace korvanta::xaf {

std::string trimmed(std::string_view s);
std::optional<std::string> optional_trimmed(const std::optional<std::string>& s);
std::optional<std::string> non_empty_trimmed(std::string_view s);

}  // namespace korvanta::xaf
