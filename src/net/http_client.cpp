/*
 * Turns one HttpRequest into one libcurl transfer and reports either the final answer or a
 * NetError. The request URL goes through parse_url, which yields the lower-case host that the pin
 * and proxy decisions compare against. A Transfer on the stack of send then carries limits into
 * the curl callbacks and brings the response and the reason for a stop back out. Options that
 * decide what may be contacted are set before curl_easy_perform, and the Transfer flags are read
 * before curl's own error code. The encoding and address helpers at the end work without a client.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace korvanta::net {
namespace {

// Runs curl_global_init once per process, before the first use of libcurl. The once_flag matters
// because clients may be built, and URLs parsed, on several threads at the same time.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds ASCII letters only and ignores the process locale, so comparisons of header names and
// hosts give the same result everywhere.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower(c);
  return out;
}

// The two ends differ: line endings are removed only at the back, because curl hands on_header
// each line with its CR LF still attached.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// An empty variable counts as unset, so an empty https_proxy lets the lookup fall through to
// HTTPS_PROXY and then to all_proxy.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The proxy the environment names for a URL, with curl's own rules: http_proxy only in lower
// case (the upper-case form is settable by CGI requests), then all_proxy; no_proxy lists host
// suffixes, "*" for all.
std::optional<std::string> proxy_for(const Url& url) {
  std::optional<std::string> proxy;
  if (url.scheme == "https") proxy = env("https_proxy") ? env("https_proxy") : env("HTTPS_PROXY");
  else proxy = env("http_proxy");
  if (!proxy) proxy = env("all_proxy") ? env("all_proxy") : env("ALL_PROXY");
  if (!proxy) return std::nullopt;
  auto no_proxy = env("no_proxy") ? env("no_proxy") : env("NO_PROXY");
  if (no_proxy) {
    std::string_view list = *no_proxy;
    while (!list.empty()) {
      auto comma = list.find(',');
      auto entry = trim(list.substr(0, comma));
      // After the last entry the list becomes empty, which ends the loop. The assignment must come
      // before the checks below, since "continue" relies on the list having already moved on.
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      if (entry == "*") return std::nullopt;
      // A leading dot makes no difference: ".example.com" and "example.com" both cover the domain
      // itself and its subdomains.
      if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
      if (entry.empty()) continue;
      auto e = to_lower(entry);
      if (url.host == e) return std::nullopt;
      // The dot put before the entry keeps the match on a label boundary: "example.com" covers
      // "a.example.com" but not "badexample.com".
      if (url.host.size() > e.size() && url.host.ends_with("." + e)) return std::nullopt;
    }
  }
  return proxy;
}

// State shared between send and the curl callbacks, which receive its address as their user
// pointer. It has to outlive curl_easy_perform. The two flags record why a callback stopped the
// transfer, as curl's result code alone does not tell.
struct Transfer {
  std::size_t max_bytes = 0;
  bool too_large = false;
  bool check_address = false;
  bool refused = false;
  std::string refused_address;
  HttpResponse response;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  // Checked before appending, so the stored body never exceeds the limit, while a body of exactly
  // max_bytes passes. With a limit of 1000 and 900 bytes held, a chunk of 101 stops the transfer
  // and a chunk of 100 does not.
  if (t->response.body.size() + len > t->max_bytes) {
    t->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  t->response.body.append(data, len);
  return len;
}

// Receives one header line per call, not null-terminated, and must return its full length or curl
// aborts the transfer. "X-Test: yes" is stored as the pair "X-Test" and "yes"; the blank line that
// closes the headers has no colon and is passed over.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // Each new status line (an interim 100, a proxy's CONNECT answer) starts the header list over.
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos)
    t->response.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return line.size();
}

// Replaces curl's own socket creation, so it has to open the socket even when no check applies.
// curl calls it after name resolution, once for each address it tries, which is why the check sees
// the real target and not the name.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  if (t->check_address && purpose == CURLSOCKTYPE_IPCXN) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (addr->family == AF_INET)
      raw = &reinterpret_cast<const sockaddr_in*>(&addr->addr)->sin_addr;
    else if (addr->family == AF_INET6)
      raw = &reinterpret_cast<const sockaddr_in6*>(&addr->addr)->sin6_addr;
    // An address family other than IPv4 or IPv6 leaves raw null and is refused, as is an address
    // that cannot be written as text.
    if (!raw || !inet_ntop(addr->family, raw, text, sizeof text) || is_internal_address(text)) {
      t->refused = true;
      t->refused_address = text;
      return CURL_SOCKET_BAD;
    }
  }
  return socket(addr->family, addr->socktype, addr->protocol);
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Copies the part out of curl's allocation and frees it. A part that the URL does not have gives
// nullopt, so each caller chooses its own default.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// Sorts the failures left over once send has dealt with refused addresses and oversized answers. A
// name that does not resolve counts as Connect, and codes not listed fall under Transfer.
NetError::Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return NetError::Kind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return NetError::Kind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return NetError::Kind::Tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return NetError::Kind::InvalidUrl;
    default: return NetError::Kind::Transfer;
  }
}

}  // namespace

// The returned view points into this response, so it is valid only while the response lives and
// its headers stay unchanged. The same holds for the views from header_values.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::vector<std::string_view> HttpResponse::header_values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& h : headers)
    if (iequals(h.name, name)) out.emplace_back(h.value);
  return out;
}

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) { global_init(); }

std::expected<HttpResponse, NetError> HttpClient::get(std::string url,
                                                      std::vector<HttpHeader> headers) const {
  return send(HttpRequest{"GET", std::move(url), std::move(headers), {}});
}

// Creates a fresh curl handle per call, so no connection or option carries over from one request
// to the next. An HTTP error status is a normal result here; only a transfer that could not be
// completed gives a NetError.
std::expected<HttpResponse, NetError> HttpClient::send(const HttpRequest& request) const {
  std::string target = request.url;
  if (options_.base_url && target.starts_with("/")) {
    std::string_view base = *options_.base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    target = std::string(base) + target;
  }
  auto url = parse_url(target);
  if (!url) return std::unexpected(NetError{NetError::Kind::InvalidUrl, url.error()});
  if (url->scheme != "https" && url->scheme != "http")
    return std::unexpected(
        NetError{NetError::Kind::InvalidUrl, fmt::format("unsupported scheme {}", url->scheme)});

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(NetError{NetError::Kind::Transfer, "curl_easy_init failed"});
  CURL* c = curl.get();
  Transfer t;
  t.max_bytes = options_.max_response_bytes;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // The default port is filled in so that a pin on port 443 also matches an https URL that names
  // no port.
  const int port = url->port.value_or(url->scheme == "https" ? 443 : 80);
  bool pinned = false;
  std::unique_ptr<curl_slist, SlistDeleter> resolve;
  for (const auto& r : options_.resolve) {
    // A pin lifts the address check only if host and port both match this URL. The pin's host is
    // folded to lower case because parse_url has already folded the URL's.
    if (to_lower(r.host) == url->host && r.port == port) pinned = true;
    auto entry = fmt::format("{}:{}:{}", r.host, r.port, r.address);
    resolve.reset(curl_slist_append(resolve.release(), entry.c_str()));
  }
  auto proxy = proxy_for(*url);
  t.check_address = options_.address_policy == AddressPolicy::PublicOnly && !pinned && !proxy;

  curl_easy_setopt(c, CURLOPT_URL, url->text.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which would be unsuitable in a process with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  // Lets curl give up as soon as an announced length is over the limit. The count in on_body
  // covers answers that announce no length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(options_.max_response_bytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  // Empty disables curl's own reading of the environment: the proxy is the one found above.
  curl_easy_setopt(c, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  std::string ca_file;
  if (options_.ca_file) {
    ca_file = options_.ca_file->string();
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  }
  // curl keeps only a pointer to this list and to the header list below, so both must stay alive
  // until the transfer has ended.
  if (resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  for (const auto& h : request.headers) {
    // A line break in a name or value would let one header turn into several, and a colon in the
    // name would move the split between name and value.
    if (h.name.find_first_of("\r\n:") != std::string::npos ||
        h.value.find_first_of("\r\n") != std::string::npos)
      return std::unexpected(
          NetError{NetError::Kind::InvalidUrl, fmt::format("invalid header {}", h.name)});
    // In curl's syntax "Name;" sends a header with an empty value, whereas "Name:" would remove
    // the header.
    add_header(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // Removes the "Expect: 100-continue" header that curl may add to larger bodies, which would make
  // it wait for an interim answer before sending.
  add_header("Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // POSTFIELDS below already makes the request a POST with a body; for methods such as PUT or
    // DELETE only the method word is replaced.
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // curl does not copy the body; it reads from request.body during the transfer. The explicit
    // size on the next line allows null bytes inside it.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // Has to come before kind_of, because a socket refused by on_open_socket reaches curl as an
    // ordinary connection failure. The flag is looked at only after a failure: if one address of a
    // name is refused and a later one connects, the answer is returned.
    if (t.refused)
      return std::unexpected(NetError{
          NetError::Kind::Refused,
          fmt::format("connection to internal address {} refused", t.refused_address)});
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      return std::unexpected(NetError{
          NetError::Kind::TooLarge,
          fmt::format("response larger than {} bytes", options_.max_response_bytes)});
    // The buffer holds curl's detailed message for this transfer; it can be empty, and then the
    // general text of the code is used.
    std::string msg = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    return std::unexpected(NetError{kind_of(rc), std::move(msg)});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  return std::move(t.response);
}

// Works byte by byte, so each byte of a multi-byte character is escaped on its own. The unsigned
// type keeps bytes above 127 from giving a negative table index. A space, 0x20, has the halves 2
// and 0 and becomes "%20".
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char ch : text) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(kHex[ch >> 4]);
      out.push_back(kHex[ch & 15]);
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out.push_back('&');
    out += percent_encode(name);
    out.push_back('=');
    out += percent_encode(value);
  }
  return out;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  // Needed here as well, since a URL can be parsed before any HttpClient exists.
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::unexpected("out of memory");
  std::string s(text);
  // Without this check c_str() below would silently cut the URL at a null byte. The length 5 is
  // spelled out because the character list itself starts with one.
  if (s.find_first_of(std::string_view("\0\r\n\t ", 5)) != std::string::npos)
    return std::unexpected("URL contains white space or control characters");
  // The flag lets schemes unknown to curl through the parser, so that send can reject them with a
  // message naming the scheme.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(curl_url_strerror(rc));
  Url url;
  url.scheme = to_lower(url_part(u.get(), CURLUPART_SCHEME).value_or(""));
  url.host = to_lower(url_part(u.get(), CURLUPART_HOST).value_or(""));
  if (url.host.empty()) return std::unexpected("URL has no host");
  // Set only if the URL states a port; the default for the scheme is left to the caller.
  if (auto p = url_part(u.get(), CURLUPART_PORT)) url.port = std::atoi(p->c_str());
  url.path = url_part(u.get(), CURLUPART_PATH).value_or("/");
  url.query = url_part(u.get(), CURLUPART_QUERY).value_or("");
  url.text = url_part(u.get(), CURLUPART_URL).value_or(s);
  return url;
}

// Accepts an address only in the forms inet_pton reads. The copy into a string supplies the
// terminating null that a string_view does not guarantee.
bool is_internal_address(std::string_view ip) {
  std::string s(ip);
  in_addr v4{};
  in6_addr v6{};
  // Takes the four octets in network order. The masks cover ranges: 100.64 to 100.127, 172.16 to
  // 172.31 and 198.18 to 198.19. The last test takes in multicast, the reserved block and
  // broadcast.
  auto internal_v4 = [](const unsigned char* b) {
    return b[0] == 0 || b[0] == 10 || b[0] == 127 || (b[0] == 100 && (b[1] & 0xC0) == 64) ||
           (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xF0) == 16) ||
           (b[0] == 192 && b[1] == 168) || (b[0] == 192 && b[1] == 0 && b[2] == 0) ||
           (b[0] == 198 && (b[1] & 0xFE) == 18) || b[0] >= 224;
  };
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1)
    return internal_v4(reinterpret_cast<const unsigned char*>(&v4));
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    const unsigned char* b = v6.s6_addr;
    static constexpr unsigned char kZero[16] = {};
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;  // ::, ::1
    if (std::memcmp(b, kMapped, 12) == 0) return internal_v4(b + 12);
    if ((b[0] & 0xFE) == 0xFC) return true;                   // fc00::/7 unique local
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;   // fe80::/10 link-local
    if (b[0] == 0xFF) return true;                            // multicast
    return false;
  }
  return true;  // not an address: refuse rather than guess
}

}  // namespace korvanta::net
