#pragma once
// An HTTP request as the router, the layers and the handlers see it: the raw target, the raw
// headers in arrival order, the socket peer and a body that is read only when someone asks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvanta::http {

// One header line as received (or as set): the name keeps its spelling, values are raw bytes.
struct Header {
  std::string name;
  std::string value;
};

// ASCII case-insensitive header-name comparison.
bool header_name_equals(std::string_view a, std::string_view b);

// The JSON body reader's limit, and the limit of every route that declares none.
inline constexpr std::size_t kDefaultBodyLimit = 2 * 1024 * 1024;

enum class BodyError {
  TooLarge,    // the body grew beyond the route's limit (chunked bodies included)
  Unreadable,  // the connection failed, timed out or sent a malformed body
};

// Where the bytes of a body come from. The server reads from the connection; tests and in-process
// callers hand over a string.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Reads the whole body into out; a body longer than limit is TooLarge.
  virtual std::expected<void, BodyError> read(std::size_t limit, std::string& out) = 0;
  // A body kept outside memory answers a view of its bytes here instead (valid while the
  // source lives); nullopt: read() hands the bytes over.
  virtual std::optional<std::expected<std::string_view, BodyError>> view(std::size_t limit) {
    (void)limit;
    return std::nullopt;
  }
};

// What the authentication layer established about the caller, kept on the request so that the
// guards behind it need not identify the caller again. The HTTP layer only carries it; the
// permissions area says what it holds.
class CallerInfo {
 public:
  virtual ~CallerInfo() = default;
};

struct Route;

// What a router found for a request, kept on the request by the first step that matched it so
// that the later steps (inline answer, body limit, spool directory, admission, dispatch) do not
// match again.
struct RouteMatch {
  const void* matcher = nullptr;  // who matched: a memo of one router says nothing of another
  bool found = false;             // the path exists (perhaps with other methods only)
  const Route* route = nullptr;   // the route for the method; null with found: other methods
  std::string allow;
  std::vector<std::pair<std::string, std::string>> params;
};

class Request {
 public:
  Request() = default;
  Request(std::string method, std::string target, std::vector<Header> headers = {},
          std::string body = {});

  const std::string& method() const { return method_; }
  // The request target exactly as received ("/api/v1/x?company_id=a%20b").
  const std::string& target() const { return target_; }
  // The target's path up to the first "?", not percent-decoded (for an absolute-form target,
  // the part after the authority).
  std::string_view path() const;
  // What follows the first "?" (without it), not decoded; empty when there is none.
  std::string_view query() const;
  bool has_query() const;
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  unsigned version() const { return version_; }
  void set_version(unsigned v) { version_ = v; }

  const std::vector<Header>& headers() const { return headers_; }
  // The first value of the header, whatever its bytes; nullopt when absent.
  std::optional<std::string_view> header(std::string_view name) const;
  std::vector<std::string_view> header_values(std::string_view name) const;
  void add_header(std::string name, std::string value);
  void remove_header(std::string_view name);  // every line of that name

  // The socket peer (never a forwarded address) as IP text, and its port.
  const std::string& peer_address() const { return peer_address_; }
  std::uint16_t peer_port() const { return peer_port_; }
  void set_peer(std::string address, std::uint16_t port);
  bool peer_is_loopback() const;

  // Path parameters of the matched route (":id" gives "id"), percent-decoded.
  std::optional<std::string_view> param(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& params() const { return params_; }
  void set_params(std::vector<std::pair<std::string, std::string>> p) { params_ = std::move(p); }

  // The match kept by `matcher`, null when it kept none. Keeping one is no change of the request
  // (its answer to every other question stays the same), hence const.
  RouteMatch* kept_match(const void* matcher) const {
    return match_ && match_->matcher == matcher ? &*match_ : nullptr;
  }
  RouteMatch& keep_match(RouteMatch m) const { return match_.emplace(std::move(m)); }

  // The company the route worked on, as its handler wrapper resolved it; none until a route
  // has resolved one. The request audit names it.
  const std::optional<std::string>& company() const { return company_; }
  void set_company(std::string id) { company_ = std::move(id); }

  // The caller as the authentication layer identified it; null when it identified none (public
  // paths, requests that never passed it).
  const std::shared_ptr<const CallerInfo>& caller() const { return caller_; }
  void set_caller(std::shared_ptr<const CallerInfo> caller) { caller_ = std::move(caller); }

  // The body limit of the matched route; the body is refused as TooLarge beyond it.
  std::size_t body_limit() const { return body_limit_; }
  void set_body_limit(std::size_t n) { body_limit_ = n; }
  // Reads the body on the first call (blocking the calling worker until it has arrived) and
  // answers the same outcome afterwards.
  std::expected<std::string_view, BodyError> body();
  // True once body() has been called.
  bool body_read() const { return body_state_ != BodyState::Unread; }
  void set_body_source(std::shared_ptr<BodySource> source);

 private:
  enum class BodyState { Unread, Read, Failed };
  std::string method_, target_;
  unsigned version_ = 11;
  std::vector<Header> headers_;
  std::string peer_address_ = "127.0.0.1";
  std::uint16_t peer_port_ = 0;
  std::vector<std::pair<std::string, std::string>> params_;
  std::optional<std::string> company_;
  std::shared_ptr<const CallerInfo> caller_;
  std::size_t body_limit_ = kDefaultBodyLimit;
  std::shared_ptr<BodySource> source_;
  BodyState body_state_ = BodyState::Unread;
  BodyError body_error_ = BodyError::Unreadable;
  std::string body_;
  std::optional<std::string_view> view_;  // the bytes of a body kept outside memory
  mutable std::optional<RouteMatch> match_;
};

}  // namespace korvanta::http
