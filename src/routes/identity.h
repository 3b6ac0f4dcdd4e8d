#pragma once
// The caller's identity as the request headers and the socket tell it.

#include <optional>
#include <string>
#include <string_view>


#include "core/error.h"

namespace korvanta::http {
class Request;
class TrustedProxies;
}
namespace korvanta::state {
struct AppState;
}
namespace korvanta::permissions {
class Caller;
}

namespace korvanta::routes {

// Set by the authentication middleware only (an incoming one is removed): the company of the
// API key that admitted the request.
inline constexpr std::string_view kKeyCompanyHeader = "x-korvanta-key-company";
// Set by the authentication middleware only: "api:{key id}" or "sess:{user id}", the identity it
// verified.
inline constexpr std::string_view kCallerHeader = "x-korvanta-caller";

// The bearer token after "Bearer " (possibly empty) when authorization counts as text and has
// that prefix; else the x-session-id value when it counts; else none.
std::optional<std::string> session_token(const http::Request& req);

// The user of the caller's own session, the one the authentication middleware verified for this
// request; the request's token (session_token) must be that session. Refusals: AuthFailed
// "error.auth.no_session" without a token, "error.auth.invalid_session" when the token is no
// verified session of this request (an API key included).
core::Result<std::string> own_session_user(const permissions::Caller& caller,
                                           const http::Request& req);

// The key by which the action limiter counts a caller: the identity the authentication
// middleware verified, so that changing headers cannot open a new allowance; "anon" otherwise.
std::string rate_limit_subject(const http::Request& req);

// The client address for the limiters, the audit details and the local-request test, in
// canonical text: http::client_address behind the given proxies (the socket peer, or what a
// trusted proxy says it serves). "unknown" when the peer is no address.
std::string client_ip(const http::Request& req, const http::TrustedProxies& trusted);
// The state's trusted proxies; loopback only when the state names none.
const http::TrustedProxies& trusted_proxies(const state::AppState& state);

}  // namespace korvanta::routes
