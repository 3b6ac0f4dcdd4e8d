#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::app {

// Reads the first config.env found (beside the executable, else in the working directory) into
// the process environment; each line's value replaces what was there. Must run before any other
// thread starts: setenv is not thread-safe. A missing, unreadable or non-UTF-8 file changes
// nothing, silently (there is no log yet).
void load_config_env(const std::optional<std::filesystem::path>& exe_dir,
                     const std::optional<std::filesystem::path>& work_dir);

// The key/value pairs of a config.env text, in file order. Blank lines, lines beginning with
// '#' and lines without '=' are skipped; key and value are trimmed; the value keeps quotes and
// further '=' characters. Lines with an empty key or a NUL byte cannot be set and are skipped.
std::vector<std::pair<std::string, std::string>> parse_config_env(std::string_view text);

}  // namespace korvanta::app
