/*
 * Answers three settings routes with JSON: the running version, the update check and the country
 * profile. The update check takes its switch and manifest URL from the settings of company
 * "default", fetches the manifest, and lets update_available compare its "latest" text with
 * kVersion. Each step that fails ends the check early with a failed_check_answer. The country
 * profile joins a stored country code with the tables of rules.cpp. The settings are read anew on
 * each call, so a saved change needs no restart to be seen here.
 */
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "db/settings_store.h"
#include "http/response.h"
#include "net/http_client.h"
#include "settings/routes/handlers.h"
#include "settings/rules.h"

namespace korvanta::settings {

namespace {

using ordered_json = nlohmann::ordered_json;

// The built-in release manifest; an installation may point update_check_url elsewhere.
constexpr std::string_view kDefaultManifestUrl = "https://releases.korvanta.example/latest.json";
// A manifest is a few hundred bytes; anything near this is not one.
constexpr std::size_t kManifestLimit = 1024 * 1024;

// The status is fixed at 200, so a failed update check is told by the members of the body and not
// by the HTTP status. The ordered type writes members in the order they are listed.
http::Response version_answer(const ordered_json& body) { return http::Response::json(200, body.dump()); }

// A manifest that is valid JSON but no object, such as a bare number, gives null for each member
// instead of an error. The contains test must come before doc[member], because reading a missing
// key of a const object is undefined. A member of another type, as in {"latest": 5}, also reads
// null.
ordered_json string_or_null(const ordered_json& doc, const char* member) {
  if (doc.is_object() && doc.contains(member) && doc[member].is_string()) return doc[member];
  return nullptr;
}

}  // namespace

// "enabled" can be true here without a test, since version_check has already answered when the
// check is off. The start of the reason tells the step that failed: "client build:", "fetch:",
// "HTTP" or "parse:".
http::Response failed_check_answer(std::string_view current, std::string_view url,
                                   std::string_view reason) {
  return version_answer(ordered_json{{"current", current},
                                  {"enabled", true},
                                  {"update_available", false},
                                  {"check_failed", true},
                                  {"reason", reason},
                                  {"source", url}});
}

core::Result<http::Response> version(const routes::Call&) {
  return version_answer(ordered_json{{"current", kVersion}});
}

core::Result<http::Response> version_check(const routes::Call& call) {
  const auto& pool = call.state.pool;
  // Only the exact text "false" turns the check off; "False", "0" or an empty value leaves it on.
  const std::string enabled = db::get_setting(pool, "default", "update_check_enabled", "true");
  const std::string url =
      db::get_setting(pool, "default", "update_check_url", kDefaultManifestUrl);
  if (enabled == "false")
    return version_answer(
        ordered_json{{"current", kVersion}, {"enabled", false}, {"update_available", false}});

  // Only http and https are fetched (the save refuses other schemes, and the client itself
  // speaks no other); no redirect is followed and the body is capped.
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return failed_check_answer(kVersion, url, "client build: unsupported URL scheme");
  net::ClientOptions options;
  // The caller's own request waits for this fetch, hence the short limits.
  options.connect_timeout = std::chrono::seconds(5);
  options.total_timeout = std::chrono::seconds(5);
  options.max_response_bytes = kManifestLimit;
  options.user_agent = "Korvanta/" + std::string(kVersion);
  const net::HttpClient client(options);
  auto response = client.get(url);
  if (!response) {
    // A body above kManifestLimit counts as an unreadable manifest, so its reason starts with
    // "parse:" and not with "fetch:".
    if (response.error().kind == net::NetError::Kind::TooLarge)
      return failed_check_answer(kVersion, url, "parse: " + response.error().message);
    return failed_check_answer(kVersion, url, "fetch: " + response.error().message);
  }
  // A redirect ends here too: a 302 is outside 200 to 299 and becomes a failed check.
  if (response->status < 200 || response->status > 299)
    return failed_check_answer(
        kVersion, url,
        "HTTP " + std::to_string(response->status) + " " +
            std::string(http::reason_phrase(response->status)));
  // The last argument turns exceptions off; malformed text then yields a discarded value, tested
  // next.
  auto doc = ordered_json::parse(response->body, nullptr, false);
  if (doc.is_discarded()) return failed_check_answer(kVersion, url, "parse: invalid JSON");

  const auto latest_value = string_or_null(doc, "latest");
  // A manifest without a text "latest" is no failure: the empty string parses as 0.0.0, so
  // update_available is false.
  const std::string latest = latest_value.is_string() ? latest_value.get<std::string>() : "";
  return version_answer(ordered_json{{"current", kVersion},
                                  {"latest", latest},
                                  {"released_at", string_or_null(doc, "released_at")},
                                  {"download_url", string_or_null(doc, "download_url")},
                                  {"notes", string_or_null(doc, "notes")},
                                  {"update_available", update_available(kVersion, latest)},
                                  {"enabled", true},
                                  {"source", url}});
}

// Without a company id the settings of "default" apply, and without a stored code "NL". The two
// codes in the answer can differ: a stored "uk" gives active_country_code "UK", while the
// profile's country_code is "GB".
core::Result<http::Response> country_profile(const routes::Call& call, const SettingKeyQuery& q) {
  const std::string company = q.company_id.value_or("default");
  const std::string stored = db::get_setting(call.state.pool, company, "country_code", "NL");
  const CountryProfile p = country_profile_for(stored);
  ordered_json available = ordered_json::array();
  for (const auto& c : available_countries())
    available.push_back(ordered_json{{"code", c.code}, {"name", c.name}, {"status", c.status}});
  return version_answer(ordered_json{
      {"company_id", company},
      {"active_country_code", core::to_upper(stored)},
      {"profile",
       ordered_json{{"country_code", p.country_code},
                    {"country_name", p.country_name},
                    {"currency", p.currency},
                    {"locale_default", p.locale_default},
                    {"tax_module", p.tax_module},
                    {"tax_module_status", p.tax_module_status},
                    {"audit_export", p.audit_export},
                    {"audit_export_status", p.audit_export_status},
                    {"legal_forms", p.legal_forms},
                    {"account_code_preset", p.account_code_preset}}},
      {"available", std::move(available)}});
}

}  // namespace korvanta::settings
