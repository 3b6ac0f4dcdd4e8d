/*
 * Turns a provider integration's request into an answer, parsed JSON or a typed error.
 * ProviderClient::exchange performs the transfer, send adds the status check on top of it, and
 * send_json adds parsing on top of send; BearerSession::check goes straight to exchange so that it
 * can tell 401 apart. walk_pages repeats a caller's read function and leaves the stopping rules to
 * PageGuard. Failures come back as std::unexpected values, and the messages built here for a
 * request name its endpoint rather than its target, which keeps the query out of them.
 */
#include "integrations/provider_http.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "net/http_client.h"

namespace korvanta::integrations {

namespace {

std::optional<std::chrono::milliseconds> timeout_override() {
  // Read once: the test aid is set before the process starts its first provider request.
  static const std::optional<std::chrono::milliseconds> value =
      []() -> std::optional<std::chrono::milliseconds> {
    const char* text = std::getenv("KORVANTA_PROVIDER_TIMEOUT_MS");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    long long ms = std::strtoll(text, &end, 10);
    // The whole text must be a positive number: "1500" gives 1500 ms, while "1.5" leaves `end` at
    // the dot and counts as no override, as do "0" and "-5".
    if (*end != '\0' || ms <= 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
  }();
  return value;
}

struct Phrase {
  int code;
  std::string_view text;
};
// The size is written out by hand, so a new entry needs the count raised with it. A count that is
// too large would leave entries with code 0 and an empty phrase, which status_text(0) would then
// match. The order is free because the lookup scans the whole table.
constexpr std::array<Phrase, 62> kPhrases{{
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"},
    {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
    {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
    {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
    {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
    {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
    {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
    {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
    {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
    {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
    {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
    {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
    {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
    {511, "Network Authentication Required"}, {103, "Early Hints"}, {425, "Too Early"},
}};

// The transfer failure without anything of the request's address.
std::string_view transfer_text(net::NetError::Kind kind) {
  // There is no default case, so a compiler can warn when a new Kind is not handled. Transfer
  // shares the general text after the switch.
  switch (kind) {
    case net::NetError::Kind::InvalidUrl: return "invalid request address";
    case net::NetError::Kind::Refused: return "address refused";
    case net::NetError::Kind::Timeout: return "timed out";
    case net::NetError::Kind::Connect: return "could not connect";
    case net::NetError::Kind::Tls: return "TLS handshake failed";
    case net::NetError::Kind::TooLarge: return "answer too large";
    case net::NetError::Kind::Transfer: break;
  }
  return "transfer failed";
}

}  // namespace

std::chrono::milliseconds provider_time_limit(std::chrono::milliseconds nominal) {
  // The override can only shorten: 1500 ms turns a nominal 15 s into 1.5 s, but a nominal 1 s
  // stays 1 s.
  if (auto o = timeout_override(); o && *o < nominal) return *o;
  return nominal;
}

std::string url_encode(std::string_view text) { return net::percent_encode(text); }

std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that is not a UTF-8 continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut is made when one more character begins, not when the limit is reached. With a limit
    // of 200, a text of exactly 200 characters comes back whole and the 201st start byte triggers
    // the ellipsis. Because `i` is at a start byte, the last kept character has all its bytes.
    if (chars == max_chars) return std::string(text.substr(0, i)) + "\u2026";
    ++chars;
  }
  return std::string(text);
}

std::string hex_string(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // The high half goes first: 0xAB gives index 10, 'a', then index 11, 'b'. Small values keep
    // their leading zero, so each byte takes two digits.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

std::string status_text(int status) {
  for (const auto& p : kPhrases)
    if (p.code == status) return std::to_string(status) + " " + std::string(p.text);
  return std::to_string(status) + " <unknown status code>";
}

bool is_dns_label(std::string_view label) {
  // The length is counted in bytes. Upper case is refused rather than folded, and a dot is refused
  // too, so an accepted text cannot span several labels.
  if (label.empty() || label.size() > 63) return false;
  for (char c : label)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::optional<std::string> text_member(const nlohmann::ordered_json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  // A wrong type is treated like an absent member, but an empty text is returned as it is;
  // required_credential is the stricter lookup.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_loopback_url(std::string_view text) {
  auto url = net::parse_url(text);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return false;
  std::string host = url->host;
  // An IPv6 host may arrive in its URL brackets; without them "[::1]" can be compared with "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t start = 0;
  // `<=` gives a trailing dot one more pass: "127.0.0." ends in an empty part and is refused.
  // After the last part `start` becomes size + 1, which ends the loop.
  while (start <= host.size()) {
    auto end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    auto part = std::string_view(host).substr(start, end - start);
    // The length and digit tests must come before std::stoi, which throws on text without digits
    // and on overflow. They also stop host names that merely begin like an address:
    // "127.0.0.1.evil.com" fails at "evil".
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(part)) > 255)
      return false;
    ++parts;
    start = end + 1;
  }
  // Short forms such as "127.1" and longer ones with five numbers are refused here.
  return parts == 4;
}

std::expected<std::string, IntegrationError> provider_base_url(
    const nlohmann::ordered_json& config, std::string_view fixed) {
  if (config.is_object()) {
    auto it = config.find("mock_base_url");
    if (it != config.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      const auto& mock = it->get_ref<const std::string&>();
      // An address that is not loopback is an error and does not fall back to `fixed`, so a
      // mistyped test address cannot quietly send requests to the real service.
      if (!is_loopback_url(mock))
        return std::unexpected(
            IntegrationError::config("mock_base_url must name a loopback address"));
      std::string base = mock;
      while (base.ends_with('/')) base.pop_back();
      return base;
    }
  }
  return std::string(fixed);
}

std::expected<std::string, IntegrationError> required_credential(
    const nlohmann::ordered_json& credentials, std::string_view name) {
  if (credentials.is_object()) {
    auto it = credentials.find(name);
    if (it != credentials.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  // Absent, empty and non-text members all end in this one error, which carries the member's name
  // and none of its value.
  return std::unexpected(IntegrationError::invalid_credentials(std::string(name) + " missing"));
}

ProviderClient::ProviderClient(std::string service, std::string base_url,
                               std::chrono::milliseconds limit)
    : service_(std::move(service)), base_url_(std::move(base_url)), limit_(limit) {}

std::expected<ProviderAnswer, IntegrationError> ProviderClient::exchange(
    const ProviderRequest& request) const {
  net::ClientOptions options;
  options.total_timeout = provider_time_limit(limit_);
  // Connecting is part of the total time, so its limit is lowered when the total is smaller.
  options.connect_timeout = std::min(options.connect_timeout, options.total_timeout);
  options.user_agent = std::string(kProviderUserAgent);
  if (public_only_) options.address_policy = net::AddressPolicy::PublicOnly;
  net::HttpClient client(options);

  net::HttpRequest req;
  req.method = request.method;
  // Plain concatenation: the caller must already have encoded the target, for instance its query
  // values with url_encode.
  req.url = base_url_ + request.target;
  for (const auto& [name, value] : request.headers) req.headers.push_back({name, value});
  req.body = request.body;
  auto answer = client.send(req);
  // Only the error's kind is turned into text, through transfer_text, so no detail of the address
  // can slip into the message.
  if (!answer)
    return std::unexpected(IntegrationError::network(
        service_ + " " + request.endpoint + ": " + std::string(transfer_text(answer.error().kind))));
  std::optional<std::string> link;
  if (auto l = answer->header("Link")) link = std::string(*l);
  return ProviderAnswer{answer->status, std::move(answer->body),
                        std::string(answer->header("Content-Type").value_or("")), std::move(link)};
}

IntegrationError ProviderClient::status_error(std::string_view endpoint,
                                              const ProviderAnswer& answer) const {
  std::string text = service_ + " " + std::string(endpoint) + " returned " +
                     status_text(answer.status);
  // The quoted body is cut at 200 characters, not bytes, so a multi-byte character is not split.
  // With quoting off, the text ends after the status.
  if (quote_bodies_) text += ": " + truncate_with_ellipsis(answer.body, 200);
  return IntegrationError::provider(std::move(text));
}

std::expected<ProviderAnswer, IntegrationError> ProviderClient::send(
    const ProviderRequest& request) const {
  auto answer = exchange(request);
  if (!answer) return answer;
  // A 3xx answer counts as a failure here too, since anything outside 200 to 299 becomes the
  // Provider error.
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(status_error(request.endpoint, *answer));
  return answer;
}

std::expected<nlohmann::ordered_json, IntegrationError> parse_json_body(
    std::string_view body, std::string_view object, json::OutsideBounds bounds) {
  auto read = json::parse_bounded<nlohmann::ordered_json>(body, bounds);
  if (read) return std::move(*read);
  // Text that is not JSON and JSON that breaks a bound are told apart, because the second is
  // reported against `object` with its own code.
  if (read.error().kind == json::OutsideFault::Kind::Syntax)
    return std::unexpected(IntegrationError::provider("parse JSON: " + read.error().text));
  return std::unexpected(IntegrationError::provider_object(
      object, "does_not_read",
      std::string(object) + ": the answer does not read: " + read.error().text));
}

std::optional<nlohmann::ordered_json> read_stored_answer(std::string_view text) {
  auto read = json::parse_bounded<nlohmann::ordered_json>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::expected<nlohmann::ordered_json, IntegrationError> ProviderClient::send_json(
    const ProviderRequest& request) const {
  auto answer = send(request);
  // A failed status has already become an error in send, so an error page is not mistaken for a
  // JSON fault.
  if (!answer) return std::unexpected(answer.error());
  return parse_json_body(answer->body, request.endpoint);
}

std::expected<void, IntegrationError> BearerSession::check(std::string_view endpoint,
                                                         std::string_view refused) const {
  // exchange is used because send would turn a 401 into a general Provider error. The endpoint
  // also serves as the target, so it must not carry a query: status_error would print it.
  auto answer = client.exchange({"GET", std::string(endpoint), std::string(endpoint), auth(), {}});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status >= 200 && answer->status <= 299) return {};
  if (answer->status == 401)
    return std::unexpected(IntegrationError::invalid_credentials(std::string(refused)));
  return std::unexpected(client.status_error(endpoint, *answer));
}

std::expected<void, IntegrationError> check_deadline(const SyncContext& ctx) {
  // The exact moment of the deadline already counts as passed.
  if (std::chrono::steady_clock::now() >= ctx.deadline)
    return std::unexpected(IntegrationError::network("sync deadline passed"));
  return {};
}

namespace {

// Guards a page loop: before each request the run's deadline and the page cap are checked, and
// a cursor or link seen before ends the loop instead of walking in circles.
class PageGuard {
 public:
  explicit PageGuard(const SyncContext& ctx) : deadline_(ctx.deadline) {}
  // Network "sync deadline passed" or Provider "paging did not end".
  std::expected<void, IntegrationError> before_request() {
    if (std::chrono::steady_clock::now() >= deadline_)
      return std::unexpected(IntegrationError::network("sync deadline passed"));
    // The count rises before the comparison, so request 10,000 still runs and 10,001 is refused. A
    // call stopped by the deadline is not counted.
    if (++pages_ > kMaxPages)
      return std::unexpected(IntegrationError::provider("paging did not end"));
    return {};
  }
  // False when the cursor was seen before (or is empty): the loop ends.
  bool is_new(std::string_view cursor) {
    if (cursor.empty()) return false;
    // Asking also records the cursor, so each answer must be tested once; a second call with the
    // same cursor returns false.
    return seen_.emplace(cursor).second;
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::size_t pages_ = 0;
  std::set<std::string, std::less<>> seen_;
};

}  // namespace

std::expected<void, IntegrationError> walk_pages(const SyncContext& ctx,
                                                 std::optional<std::string> first,
                                                 const ReadPage& read) {
  PageGuard guard(ctx);
  std::optional<std::string> cursor = std::move(first);
  while (true) {
    if (auto ok = guard.before_request(); !ok) return std::unexpected(ok.error());
    auto next = read(cursor);
    if (!next) return std::unexpected(next.error());
    // The absent cursor is tested before it is dereferenced. A repeated cursor ends the walk as a
    // success: for answers "a", "b", "a" the third page has been read by then and no fourth
    // request follows.
    if (!*next || !guard.is_new(**next)) return {};
    // The move comes after is_new, which needs the text intact and keeps its own copy.
    cursor = std::move(*next);
  }
}

}  // namespace korvanta::integrations
