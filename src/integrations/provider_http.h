#pragma once
// What every provider shares when it talks to its service: one client per operation on the
// system's outbound client (User-Agent "Korvanta/0.95.47", the module's time limit, the size cap,
// no redirects), the base address (fixed, or a loopback `mock_base_url` for tests), the error
// texts of failed requests and the guard of a page loop. No request URL or query enters an error
// text or a log line: an error names the service, the endpoint (a fixed path) and the status.
//
// KORVANTA_PROVIDER_TIMEOUT_MS (a test aid, read once) shortens every provider time limit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/error.h"
#include "integrations/provider.h"
#include "json/bounded.h"

namespace korvanta::net {
struct HttpHeader;
}

namespace korvanta::integrations {

inline constexpr std::string_view kProviderUserAgent = "Korvanta/0.95.47";
// Page loops stop here with Provider "paging did not end".
inline constexpr std::size_t kMaxPages = 10'000;

// The module's time limit, shortened by the test aid when it is set and smaller.
std::chrono::milliseconds provider_time_limit(std::chrono::milliseconds nominal);

// Percent-encoding of a URL part: A-Z a-z 0-9 - . _ ~ stay, every other byte becomes %XX.
std::string url_encode(std::string_view text);
// The text, or its first `max_chars` characters and "…" when it has more.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars);
// Lower-case hexadecimal text of the bytes.
std::string hex_string(std::span<const std::uint8_t> bytes);
// "401 Unauthorized"; "<code> <unknown status code>" without a registered phrase.
std::string status_text(int status);

// One DNS label as a configured host part may hold: [a-z0-9-], 1 to 63 bytes.
bool is_dns_label(std::string_view label);
// A member of a JSON object that is a text; none otherwise (or when the value is no object).
std::optional<std::string> text_member(const nlohmann::ordered_json& object, std::string_view name);

// Whether the URL is http(s) on a loopback address (127.0.0.0/8, ::1, localhost).
bool is_loopback_url(std::string_view url);

// The base address of one integration's requests: `fixed`, or the configuration's
// `mock_base_url` when it is a non-empty text. A `mock_base_url` that is not an http(s) URL on a
// loopback address is Config "mock_base_url must name a loopback address": stored secrets go
// to the provider's own address or to a local test server, nowhere else.
std::expected<std::string, IntegrationError> provider_base_url(
    const nlohmann::ordered_json& config, std::string_view fixed);

// A member of the credentials that must be a non-empty text, else InvalidCredentials
// "{name} missing".
std::expected<std::string, IntegrationError> required_credential(
    const nlohmann::ordered_json& credentials, std::string_view name);

struct ProviderRequest {
  std::string method = "GET";
  // The endpoint as named in error texts, without query: "/payments".
  std::string endpoint;
  // Path and query appended to the base address: "/payments?limit=250".
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct ProviderAnswer {
  int status = 0;
  std::string body;
  std::string content_type;  // the answer's Content-Type header, empty when it has none
  // The answer's Link header (paging of some services), when it sent one.
  std::optional<std::string> link;
};

// One provider's client for one operation.
class ProviderClient {
 public:
  // `service` names the provider in error texts ("Mollie").
  ProviderClient(std::string service, std::string base_url, std::chrono::milliseconds limit);

  // The answer of a 2xx status; another status is Provider "{service} {endpoint} returned
  // {status}: {body, at most 200 characters}", a failed transfer Network.
  std::expected<ProviderAnswer, IntegrationError> send(const ProviderRequest& request) const;
  // The answer whatever its status (a failed transfer is Network): for callers that tell a
  // status apart (a refused key).
  std::expected<ProviderAnswer, IntegrationError> exchange(const ProviderRequest& request) const;
  // Provider "{service} {endpoint} returned {status}: {body, at most 200 characters}", or
  // without ": {body}" for a service whose error answers are not quoted (quote_bodies(false)).
  IntegrationError status_error(std::string_view endpoint, const ProviderAnswer& answer) const;
  // send, and the body parsed as JSON (Provider "parse JSON: {}" otherwise).
  std::expected<nlohmann::ordered_json, IntegrationError> send_json(
      const ProviderRequest& request) const;

  const std::string& service() const { return service_; }
  ProviderClient& quote_bodies(bool quote) {
    quote_bodies_ = quote;
    return *this;
  }
  // Connect to public addresses only: for a base address that a user configured (a shop's own
  // host), so that stored keys never reach an inside address.
  void public_only() { public_only_ = true; }

 private:
  std::string service_;
  std::string base_url_;
  std::chrono::milliseconds limit_;
  bool quote_bodies_ = true;
  bool public_only_ = false;
};

// A provider key sent as "Authorization: Bearer {key}", with the client of one operation.
struct BearerSession {
  std::string key;
  ProviderClient client;
  std::vector<std::pair<std::string, std::string>> auth() const {
    return {{"Authorization", "Bearer " + key}};
  }
  // A connection test: GET of the endpoint; 401 is InvalidCredentials `refused`, another status
  // outside 2xx the Provider error of status_error.
  std::expected<void, IntegrationError> check(std::string_view endpoint,
                                              std::string_view refused) const;
};

// One page of a provider's list: given the cursor of the page (none for the first), it asks the
// provider for the page, stores what it read and answers the next page's cursor (none at the end).
using ReadPage = std::function<std::expected<std::optional<std::string>, IntegrationError>(
    const std::optional<std::string>& cursor)>;

// The page loop every provider shares: `read` from `first` on, page after page. Before each
// request the run's deadline (Network "sync deadline passed") and the page cap (Provider "paging
// did not end") are checked; a next cursor seen before, or empty, ends the walk instead of
// walking in circles. The first error ends the walk with it; the pages stored before stay.
std::expected<void, IntegrationError> walk_pages(const SyncContext& ctx,
                                                 std::optional<std::string> first,
                                                 const ReadPage& read);

// A provider's JSON answer to `object` (the endpoint) read within the request bodies' nesting
// bound, or Provider "parse JSON: {}" for a text that is no JSON. An answer nested deeper is the
// provider's fault too, told as the object that does not read ("does_not_read"), before anything
// could copy or write it out.
std::expected<nlohmann::ordered_json, IntegrationError> parse_json_body(
    std::string_view body, std::string_view object, json::OutsideBounds bounds = {});

// A stored copy of a provider's answer (an event's payload), read within the same bound; none
// when it does not read, as a copy stored nested deeper before the bound held does not.
std::optional<nlohmann::ordered_json> read_stored_answer(std::string_view text);

// The run's deadline check on its own, for loops that are not page loops.
std::expected<void, IntegrationError> check_deadline(const SyncContext& ctx);

}  // namespace korvanta::integrations
