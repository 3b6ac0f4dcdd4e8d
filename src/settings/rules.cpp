/*
 * Decides the settings rules from the arguments and constant tables alone, without database, file
 * or network access. No function here reports an error: malformed version pieces read as 0 and
 * unknown country codes get a generic profile. The config rewrite cuts the text into lines and
 * joins them again, and the update comparison runs both texts through parse_version. The route
 * handlers build their answers on these results.
 */
#include "settings/rules.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace korvanta::settings {

namespace {

// The underscore is part of the suffix and case counts: "webhook_token" is masked, a key named
// just "password" is not.
constexpr std::array<std::string_view, 4> kSecretSuffixes = {"_password", "_key", "_token",
                                                             "_secret"};

// These match the start of a key, so an entry without a closing separator covers longer names too:
// "company_size" also takes in "company_size_x".
constexpr std::array<std::string_view, 14> kAdminPrefixes = {
    "smtp_",          "mailbox_imap_",   "backup_",          "document_storage_path",
    "browser_path",   "pelvo_service_url", "kvk_api_key",    "kvk_api_url",
    "ocr_binary_path", "auto_lock_",     "company_size",     "ui_complexity",
    // Read only for company default: whoever sets them sets them for the installation.
    "monitor.",       "ob_deadline_notified_"};

// These match whole keys only: "company_mode" is listed, so "company_mode_x" stays outside.
constexpr std::array<std::string_view, 8> kAdminKeys = {
    "company_mode",        "single_user_mode",   "integrations_master_key",
    "update_check_enabled", "update_check_url",  "notification_email",
    "session_duration_hours", "public_base_url"};

// The views point into text, which must outlive them. A closing line break adds no empty line:
// "a\n" gives one line, "a\n\n" gives "a" and an empty one. Empty text gives none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // Without a line break nl is npos, and substr then takes the whole rest.
    auto line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// from_chars reports an error for an empty piece and for one beyond 32 bits, and both read 0:
// "4294967295" is kept, "4294967296" is not.
std::uint32_t piece_value(std::string_view piece) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc{} || end != piece.data() + piece.size()) return 0;
  return v;
}

// The arguments fill CountryProfile by position. Nearly all are strings, so two swapped ones, or a
// reordered struct, would still compile and give a wrong profile.
CountryProfile profile(std::string code, std::string name, std::string currency,
                       std::string locale, std::string tax, std::string tax_status,
                       std::string audit, std::string audit_status,
                       std::vector<std::string> forms, std::string preset) {
  return {std::move(code), std::move(name),   std::move(currency),     std::move(locale),
          std::move(tax),  std::move(tax_status), std::move(audit), std::move(audit_status),
          std::move(forms), std::move(preset)};
}

}  // namespace

bool is_masked_setting(std::string_view key) {
  return std::ranges::any_of(kSecretSuffixes, [&](auto s) { return key.ends_with(s); });
}

bool is_admin_setting(std::string_view key) {
  return std::ranges::any_of(kAdminPrefixes, [&](auto p) { return key.starts_with(p); }) ||
         std::ranges::find(kAdminKeys, key) != kAdminKeys.end();
}

std::string rewrite_config_env(std::string_view text, std::string_view key,
                               std::string_view value) {
  // The equals sign belongs to the prefix, so saving "browser_path" leaves a line
  // "browser_path_x=1" alone.
  const std::string prefix = std::string(key) + "=";
  std::string line = prefix;
  for (char c : value)
    if (c != '\r' && c != '\n') line += c;

  auto sets_key = [&](std::string_view l) { return core::trim_start(l).starts_with(prefix); };
  const auto lines = split_lines(text);
  if (std::ranges::any_of(lines, sets_key)) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The break goes before each line but the first, so the rewritten text ends without one even
      // if the old text had it.
      if (i) out += "\r\n";
      out += sets_key(lines[i]) ? std::string_view(line) : lines[i];
    }
    return out;
  }
  // Trimming first keeps blank lines at the end from piling up before the new line.
  return core::trim_end(text) + "\r\n" + line + "\r\n";
}

Version parse_version(std::string_view text) {
  std::string s = core::trim(text);
  std::string_view rest = s;
  while (rest.starts_with('v')) rest.remove_prefix(1);
  std::array<std::uint32_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Any character that is no digit ends a piece, not just a dot: "1-2" reads 1.2.0. What follows
    // the third piece is ignored.
    auto end = std::ranges::find_if(rest, [](char c) { return c < '0' || c > '9'; });
    std::size_t len = static_cast<std::size_t>(end - rest.begin());
    parts[i] = piece_value(rest.substr(0, len));
    if (len == rest.size()) break;  // no separator left: the missing pieces stay 0
    // Drops the digits and the one separator after them. The break above guarantees that the
    // separator exists, so the view is never cut past its end.
    rest.remove_prefix(len + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

// Compares major, then minor, then patch as numbers, so 0.100.0 is newer than 0.95.47. Equal
// versions are no update, and since suffixes are ignored "0.95.47-beta" equals 0.95.47.
bool update_available(std::string_view current, std::string_view latest) {
  return parse_version(current) < parse_version(latest);
}

CountryProfile country_profile_for(std::string_view code) {
  const std::string c = core::to_upper(core::trim(code));
  if (c == "NL")
    return profile("NL", "Nederland", "EUR", "nl-NL", "nl_ob", "production", "xaf_3_2",
                   "production",
                   {"eenmanszaak", "vof", "maatschap", "cv", "bv", "nv", "stichting",
                    "vereniging", "cooperatie"},
                   "nl_decimaalstelsel");
  if (c == "BE")
    return profile("BE", "België", "EUR", "nl-BE", "be_btw", "planned", "none", "planned",
                   {"natuurlijk_persoon", "vof", "bvba", "nv", "vzw"}, "be_mar");
  if (c == "DE")
    return profile("DE", "Deutschland", "EUR", "de-DE", "de_ustva", "planned", "gobd", "planned",
                   {"einzelunternehmer", "gbr", "ohg", "kg", "gmbh", "ug", "ag", "ev"},
                   "de_skr03");
  if (c == "GB" || c == "UK")
    return profile("GB", "United Kingdom", "GBP", "en-GB", "uk_vat", "planned", "none",
                   "planned", {"sole_trader", "partnership", "ltd", "plc", "cic"}, "uk_generic");
  if (c == "FR")
    return profile("FR", "France", "EUR", "fr-FR", "fr_tva", "planned", "fec", "planned",
                   {"ei", "eurl", "sarl", "sas", "sasu", "sa", "asso"}, "fr_pcg");
  if (c == "US")
    return profile("US", "United States", "USD", "en-US", "us_sales_tax", "planned", "none",
                   "planned",
                   {"sole_proprietor", "partnership", "llc", "s_corp", "c_corp", "non_profit"},
                   "us_gaap");
  // The code stands in for the name as well: "xx" gives code and name "XX", with no legal forms.
  return profile(c, c, "EUR", "en-GB", "none", "none", "none", "none", {}, "generic");
}

// The list lives as long as the program, so the reference stays valid. Its names and statuses
// repeat the country name and tax_module_status in country_profile_for; a change to one belongs in
// the other.
const std::array<AvailableCountry, 6>& available_countries() {
  static constexpr std::array<AvailableCountry, 6> kList = {{
      {"NL", "Nederland", "production"},
      {"BE", "België", "planned"},
      {"DE", "Deutschland", "planned"},
      {"FR", "France", "planned"},
      {"GB", "United Kingdom", "planned"},
      {"US", "United States", "planned"},
  }};
  return kList;
}

// Inside a VBScript string a doubled quotation mark stands for one. The three marks on either side
// are thus the string's own delimiter plus one literal mark, so Run receives the path in quotation
// marks and a space does not split it: C:\a b.exe becomes """C:\a b.exe""".
std::string restart_script_text(std::string_view exe_path) {
  std::string quoted;
  for (char c : exe_path) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return "WScript.Sleep 2500\r\nSet objShell = CreateObject(\"WScript.Shell\")\r\n"
         "objShell.Run \"\"\"" + quoted + "\"\"\", 0, False\r\n";
}

std::string restart_script_name(long pid) {
  return "korvanta_restart_" + std::to_string(pid) + ".vbs";
}

}  // namespace korvanta::settings
