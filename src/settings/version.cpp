#include <nlohmann/json.hpp>

#include "core/text.h"
#include "db/settings_store.h"
#include "http/response.h"
#include "json/bounded.h"
#include "net/http_client.h"
#include "settings/answer_records.h"
#include "settings/handlers.h"
#include "settings/rules.h"

namespace korvanta::settings {

namespace {

// The built-in release manifest; an installation may point update_check_url elsewhere.
constexpr std::string_view kDefaultManifestUrl = "https://releases.korvanta.example/latest.json";
// A manifest is a few hundred bytes; anything near this is not one.
constexpr std::size_t kManifestLimit = 1024 * 1024;

http::Response answer(const auto& record) {
  return http::Response::json(200, json::to_text(record));
}

// A member of the manifest when it is a string, else none.
std::optional<std::string> string_member(const nlohmann::ordered_json& doc, const char* member) {
  if (doc.is_object() && doc.contains(member) && doc[member].is_string())
    return doc[member].get<std::string>();
  return std::nullopt;
}

// The check-failed answer of the update check.
http::Response failed_check(std::string_view url, std::string reason) {
  return answer(UpdateCheckFailed{.current = std::string(kVersion),
                                  .reason = std::move(reason),
                                  .source = std::string(url)});
}

}  // namespace

core::Result<VersionAnswer> version(const routes::Call&) {
  return VersionAnswer{std::string(kVersion)};
}

core::Result<http::Response> version_check(const routes::Call& call) {
  const auto& pool = call.state.pool;
  const std::string enabled = db::get_setting(pool, "default", "update_check_enabled", "true");
  const std::string url =
      db::get_setting(pool, "default", "update_check_url", kDefaultManifestUrl);
  if (enabled == "false") return answer(UpdateCheckOff{.current = std::string(kVersion)});

  // Only http and https are fetched (the save refuses other schemes, and the client itself
  // speaks no other); no redirect is followed and the body is capped.
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return failed_check(url, "fetch: unsupported URL scheme");
  net::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(5);
  options.total_timeout = std::chrono::seconds(5);
  options.max_response_bytes = kManifestLimit;
  options.user_agent = "Korvanta/" + std::string(kVersion);
  const net::HttpClient client(options);
  auto response = client.get(url);
  if (!response) {
    if (response.error().kind == net::NetError::Kind::TooLarge)
      return failed_check(url, "parse: " + response.error().message);
    return failed_check(url, "fetch: " + response.error().message);
  }
  if (response->status < 200 || response->status > 299)
    return failed_check(url, "HTTP " + std::to_string(response->status) + " " +
                                 std::string(http::reason_phrase(response->status)));
  // The manifest is an outside answer: read with the request bodies' depth bound, so that no
  // answer nested deeply enough can stop the server while it is copied or written out.
  auto parsed = json::parse_bounded<nlohmann::ordered_json>(response->body);
  if (!parsed) return failed_check(url, "parse: invalid JSON");
  const nlohmann::ordered_json doc = std::move(*parsed);

  UpdateCheck check{.current = std::string(kVersion),
                    .latest = string_member(doc, "latest").value_or(""),
                    .released_at = string_member(doc, "released_at"),
                    .download_url = string_member(doc, "download_url"),
                    .notes = string_member(doc, "notes"),
                    .source = url};
  check.update_available = update_available(kVersion, check.latest);
  return answer(check);
}

core::Result<CountryProfileAnswer> country_profile(const routes::Call& call,
                                                   const SettingKeyQuery& q) {
  const std::string company = q.company_id.value_or("default");
  const std::string stored = db::get_setting(call.state.pool, company, "country_code", "NL");
  CountryProfileAnswer a{company, core::to_upper(stored), country_profile_for(stored), {}};
  for (const auto& c : available_countries())
    a.available.push_back({std::string(c.code), std::string(c.name), std::string(c.status)});
  return a;
}

}  // namespace korvanta::settings
