#pragma once
// Requests that may be handed administrator power without credentials (first-run setup and
// single-user auto-login): from a loopback peer, without any forwarded-client header (so that
// no proxy on this machine, appending or not, makes the client it forwards for local), and with
// a Host header that names a loopback address or
// localhost, so that a page from another site that has rebound its name to 127.0.0.1 cannot use
// them through the user's browser.

#include <string_view>

namespace korvanta::http {
class Request;
class TrustedProxies;
}

namespace korvanta::auth {

// 127.0.0.0/8, ::1 and the IPv4-mapped form of 127.0.0.0/8; anything that is not an address is
// not loopback.
bool is_loopback_address(std::string_view ip);
// "localhost", a loopback IPv4 address or "[::1]", each with an optional ":port".
bool is_loopback_host(std::string_view host);
bool is_local_request(const http::Request& req, const http::TrustedProxies& trusted);

}  // namespace korvanta::auth
