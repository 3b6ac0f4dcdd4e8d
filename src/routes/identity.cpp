/*
 * Works out who is calling from the request's headers, its kept caller and its client address.
 * session_token reads the token that own_session_user then compares with the caller it is given,
 * while rate_limit_subject and client_ip yield plain text with a fixed fallback.
 */
#include "routes/identity.h"

#include "http/client_address.h"
#include "http/request.h"
#include "permissions/caller.h"
#include "permissions/session.h"
#include "state/app_state.h"

namespace korvanta::routes {

std::optional<std::string> session_token(const http::Request& req) {
  // An empty token after the prefix is still returned, and x-session-id is then not consulted.
  if (auto a = permissions::header_text(req, "authorization"); a && a->starts_with("Bearer "))
    return std::string(a->substr(7));
  if (auto s = permissions::header_text(req, "x-session-id")) return std::string(*s);
  return std::nullopt;
}

core::Result<std::string> own_session_user(const permissions::Caller& caller,
                                           const http::Request& req) {
  auto token = session_token(req);
  if (!token) return core::fail(core::DomainError::auth_failed("error.auth.no_session"));
  // Both tests are needed: the kind keeps out an API key, the comparison a token of another
  // session.
  if (caller.kind != permissions::Caller::Kind::Session || caller.session_id != *token)
    return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  return caller.user_id;
}

std::string rate_limit_subject(const http::Request& req) {
  if (auto kept = permissions::kept_caller(req)) return kept->subject();
  // An empty header counts as absent, so such requests share "anon".
  if (auto c = req.header(kCallerHeader); c && !c->empty()) return std::string(*c);
  return "anon";
}

std::string client_ip(const http::Request& req, const http::TrustedProxies& trusted) {
  auto ip = http::client_address(req, trusted);
  return ip ? ip->text() : "unknown";
}

const http::TrustedProxies& trusted_proxies(const state::AppState& state) {
  // Static, because a reference to it is returned and must outlive the call.
  static const http::TrustedProxies loopback_only;
  return state.trusted_proxies ? *state.trusted_proxies : loopback_only;
}

}  // namespace korvanta::routes
