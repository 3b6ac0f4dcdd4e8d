/*
 * Finds one config.env, parses its text into pairs and sets them in the process environment. The
 * whole file is read and checked as UTF-8 before the first variable is set.
 */
#include "app/config_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/text.h"

namespace korvanta::app {

std::vector<std::pair<std::string, std::string>> parse_config_env(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is taken whole, and emptying the text then ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    std::string trimmed = core::trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    auto eq = trimmed.find('=');
    if (eq == std::string::npos) continue;
    std::string key = core::trim(std::string_view(trimmed).substr(0, eq));
    std::string value = core::trim(std::string_view(trimmed).substr(eq + 1));
    if (key.empty() || key.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos)
      continue;
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

void load_config_env(const std::optional<std::filesystem::path>& exe_dir,
                     const std::optional<std::filesystem::path>& work_dir) {
  std::optional<std::filesystem::path> chosen;
  for (const auto* dir : {&exe_dir, &work_dir}) {
    if (!*dir) continue;
    std::error_code ec;
    auto candidate = **dir / "config.env";
    // symlink_status does not follow links, so even a dangling link counts as found. Opening it
    // then fails and nothing is set, rather than the search moving on to the working directory.
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)) ||
        std::filesystem::exists(candidate, ec)) {
      chosen = candidate;
      break;
    }
  }
  if (!chosen) return;

  std::ifstream in(*chosen, std::ios::binary);
  if (!in) return;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return;
  const std::string text = buf.str();
  if (!core::is_valid_utf8(text)) return;

  // Pairs are set in file order with overwrite on, so the last of a repeated key wins: PORT=9000
  // followed by PORT=9001 leaves 9001.
  for (const auto& [key, value] : parse_config_env(text)) ::setenv(key.c_str(), value.c_str(), 1);
}

}  // namespace korvanta::app
