#pragma once
// The pure rules of the settings routes: which keys are secret or need the administrator's
// permission, the config.env rewrite, release version numbers and the country profiles.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::settings {

// The running release; the start-up line, the version routes and the update check carry it.
inline constexpr std::string_view kVersion = "0.95.47";

// Keys whose stored value no answer carries: every key ending in "_password", "_key",
// "_token" or "_secret" (kvk_api_key and integrations_master_key among them).
bool is_masked_setting(std::string_view key);

// Keys whose save needs admin.settings (through a group of company default): the prefix table,
// the three exact keys, and the keys the system reads only for company default.
bool is_admin_setting(std::string_view key);

// The new text of a config.env for a saved key: every line that sets the key (after its
// leading white space) is replaced and the lines are joined by CR LF; without such a line the
// line is appended after the trimmed text. Line breaks in the value are dropped.
std::string rewrite_config_env(std::string_view text, std::string_view key,
                               std::string_view value);

struct Version {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};
// "v1.2.3" → 1.2.3, "1.2" → 1.2.0, "0.95.47-rc1" → 0.95.47; a piece that is empty or does not
// fit 32 bits reads 0.
Version parse_version(std::string_view text);
bool update_available(std::string_view current, std::string_view latest);

struct CountryProfile {
  std::string country_code, country_name, currency, locale_default, tax_module,
      tax_module_status, audit_export, audit_export_status;
  std::vector<std::string> legal_forms;
  std::string account_code_preset;
};
struct AvailableCountry {
  std::string_view code, name, status;
};
// The profile of a country code, trimmed and upper-cased first; "UK" is GB; an unknown code
// gets the fallback profile named by the normalised code.
CountryProfile country_profile_for(std::string_view code);
const std::array<AvailableCountry, 6>& available_countries();

// The restart script of a platform with a script host: waits 2.5 s, then runs the program
// hidden and without waiting; quotation marks in the path are doubled. Its file name carries
// the process id. (This platform restarts through a forked helper instead.)
std::string restart_script_text(std::string_view exe_path);
std::string restart_script_name(long pid);

}  // namespace korvanta::settings
