/*
 * Answers questions about a received request by looking at its raw target and header lines anew on
 * each call, so that nothing derived has to be kept in step when headers change. The body is the
 * exception: body() asks the source once, under the limit then in force, and keeps the outcome in
 * body_state_. Later calls only replay that outcome, so the limit has to be set before the first
 * call and a new source starts the cycle again.
 */
#include "http/request.h"

#include "core/text.h"

namespace korvanta::http {

bool header_name_equals(std::string_view a, std::string_view b) {
  return core::iequals_ascii(a, b);
}

namespace {

// A body handed over whole, as in-process callers and tests do.
class StringBody final : public BodySource {
 public:
  explicit StringBody(std::string body) : body_(std::move(body)) {}
  std::expected<void, BodyError> read(std::size_t limit, std::string& out) override {
    // A body of exactly limit bytes still passes. The text is moved out below, so a source
    // delivers it once; body() reads no second time.
    if (body_.size() > limit) return std::unexpected(BodyError::TooLarge);
    out = std::move(body_);
    return {};
  }

 private:
  std::string body_;
};

}  // namespace

Request::Request(std::string method, std::string target, std::vector<Header> headers,
                 std::string body)
    : method_(std::move(method)), target_(std::move(target)), headers_(std::move(headers)) {
  // An empty body gets no source, and body() then answers an empty view without an error.
  if (!body.empty()) source_ = std::make_shared<StringBody>(std::move(body));
}

std::string_view Request::path() const {
  std::string_view t = target_;
  t = t.substr(0, t.find('?'));
  // The absolute form ("http://host/path"), which clients must be able to send: the path is
  // what follows the authority.
  if (!t.starts_with('/')) {
    auto scheme_end = t.find("://");
    if (scheme_end != std::string_view::npos && scheme_end > 0) {
      auto slash = t.find('/', scheme_end + 3);
      return slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
  }
  // Other forms, such as "*", come back unchanged; Router::match finds nothing for them, as they
  // lack the leading slash.
  return t;
}

std::string_view Request::query() const {
  std::string_view t = target_;
  auto q = t.find('?');
  return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
}

// Tells "/x?" from "/x", for both of which query() is empty.
bool Request::has_query() const { return target_.find('?') != std::string::npos; }

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& h : headers_)
    if (header_name_equals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::vector<std::string_view> Request::header_values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& h : headers_)
    if (header_name_equals(h.name, name)) out.emplace_back(h.value);
  return out;
}

void Request::add_header(std::string name, std::string value) {
  headers_.push_back({std::move(name), std::move(value)});
}

void Request::remove_header(std::string_view name) {
  std::erase_if(headers_, [&](const Header& h) { return header_name_equals(h.name, name); });
}

void Request::set_peer(std::string address, std::uint16_t port) {
  peer_address_ = std::move(address);
  peer_port_ = port;
}

bool Request::peer_is_loopback() const {
  std::string_view a = peer_address_;
  if (a == "::1") return true;
  if (a.starts_with("::ffff:")) a.remove_prefix(7);  // IPv4 peers on a dual-stack socket
  return a.starts_with("127.");
}

std::optional<std::string_view> Request::param(std::string_view name) const {
  for (const auto& [k, v] : params_)
    if (k == name) return std::string_view(v);
  return std::nullopt;
}

void Request::set_body_source(std::shared_ptr<BodySource> source) {
  source_ = std::move(source);
  body_state_ = BodyState::Unread;
  body_.clear();
  // body() prefers view_ over body_, so a view left from the former source would hide the new
  // bytes.
  view_.reset();
}

std::expected<std::string_view, BodyError> Request::body() {
  if (body_state_ == BodyState::Unread) {
    if (!source_) {
      body_state_ = BodyState::Read;
    } else if (auto v = source_->view(body_limit_)) {
      // The outer optional says whether the source answers by view at all, the inner expected
      // whether that worked. The view stays good because source_ keeps the source alive.
      if (*v) {
        view_ = **v;
        body_state_ = BodyState::Read;
      } else {
        body_state_ = BodyState::Failed;
        body_error_ = v->error();
      }
    } else {
      auto r = source_->read(body_limit_, body_);
      if (r) {
        body_state_ = BodyState::Read;
      } else {
        body_state_ = BodyState::Failed;
        body_error_ = r.error();
        // Drops any part the source wrote before it failed.
        body_.clear();
      }
    }
  }
  if (body_state_ == BodyState::Failed) return std::unexpected(body_error_);
  if (view_) return *view_;
  return std::string_view(body_);
}

}  // namespace korvanta::http
