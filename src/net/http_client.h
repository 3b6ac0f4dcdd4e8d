#pragma once
// The one outbound HTTP client of the system (provider sign-in, registry lookups, exchange
// rates, OCR services): libcurl behind a small interface. Every request has a connect and a
// total time limit and a cap on the response size; certificates and host names are always
// verified (a test trusts its own CA through ca_file, never by switching verification off);
// proxies come from the environment (https_proxy, http_proxy, all_proxy, no_proxy). Redirects
// are not followed: a caller that wants one reads Location itself.
//
// Tests reach local stand-ins without touching the name service: `resolve` pins a host and port
// to an address (the entries bypass the address policy, which is their purpose and why only
// tests set them), and `base_url` points relative request URLs at a stand-in.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvanta::net {

struct HttpHeader {
  std::string name, value;
};

struct HttpRequest {
  std::string method = "GET";
  // Absolute, or starting with "/" when the client has a base URL.
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // of the final answer, in order
  std::string body;
  // The first value of the header (ASCII case-insensitive name).
  std::optional<std::string_view> header(std::string_view name) const;
  std::vector<std::string_view> header_values(std::string_view name) const;
};

// Which addresses a connection may go to.
enum class AddressPolicy {
  Any,
  // No loopback, private (RFC 1918, unique-local), link-local, unspecified or CGNAT target:
  // for URLs that outside input names. Checked on the address actually connected to, so a
  // public name that resolves inward is refused too. A connection through a proxy from the
  // environment goes to the proxy, which then decides.
  PublicOnly,
};

struct ResolveEntry {
  std::string host;
  int port = 443;
  std::string address;
};

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  std::size_t max_response_bytes = 8 * 1024 * 1024;
  std::optional<std::string> base_url;
  // Extra trusted roots, in place of the system's (PEM file).
  std::optional<std::filesystem::path> ca_file;
  std::vector<ResolveEntry> resolve;
  AddressPolicy address_policy = AddressPolicy::Any;
  std::string user_agent = "korvanta";
};

struct NetError {
  enum class Kind { InvalidUrl, Refused, Timeout, Connect, Tls, TooLarge, Transfer };
  Kind kind = Kind::Transfer;
  std::string message;
};

class HttpClient {
 public:
  HttpClient() : HttpClient(ClientOptions{}) {}
  explicit HttpClient(ClientOptions options);
  const ClientOptions& options() const { return options_; }

  // Sends the request and answers the final response, whatever its status.
  std::expected<HttpResponse, NetError> send(const HttpRequest& request) const;
  std::expected<HttpResponse, NetError> get(std::string url,
                                            std::vector<HttpHeader> headers = {}) const;

 private:
  ClientOptions options_;
};

// application/x-www-form-urlencoded, names and values percent-encoded (RFC 3986 unreserved
// characters kept).
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
std::string percent_encode(std::string_view text);

// A parsed absolute URL; the scheme and host in lower case.
struct Url {
  std::string scheme, host;
  std::optional<int> port;
  std::string path, query;
  std::string text;  // the normalised form
};
// Parses an absolute URL; the error is the parser's message.
std::expected<Url, std::string> parse_url(std::string_view text);

// Whether an IP address text (v4 or v6) is a target that AddressPolicy::PublicOnly refuses.
bool is_internal_address(std::string_view ip);

}  // namespace korvanta::net
