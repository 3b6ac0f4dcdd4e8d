/*
 * Tells whether a request comes from this very machine, judged by its peer, its forwarding
 * headers, its client address and its Host. Each test can only refuse, and all of them must pass.
 * The address and host helpers work on text alone and look up no names.
 */
#include "auth/local_request.h"

#include <arpa/inet.h>

#include <array>
#include <string>

#include "http/client_address.h"
#include "http/request.h"
#include "permissions/session.h"

namespace korvanta::auth {

namespace {
// Checks the form only: one to five digits, so "localhost:" with nothing after the colon is
// refused.
bool is_port(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Folds ASCII letters only and so does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

// inet_pton needs a terminated string, hence the copy. It accepts only complete numeric addresses,
// so a name gives false.
bool is_loopback_address(std::string_view ip) {
  const std::string text(ip);
  std::array<unsigned char, 16> buf{};
  if (inet_pton(AF_INET, text.c_str(), buf.data()) == 1) return buf[0] == 127;
  if (inet_pton(AF_INET6, text.c_str(), buf.data()) != 1) return false;
  static constexpr std::array<unsigned char, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 1};
  if (buf == kLoopback6) return true;
  // ::ffff:127.x.y.z
  for (int i = 0; i < 10; ++i)
    if (buf[static_cast<std::size_t>(i)] != 0) return false;
  return buf[10] == 0xff && buf[11] == 0xff && buf[12] == 127;
}

// For "[::1]:8080" the bracket closes at index 4, leaving ":8080" as the port and "::1" as the
// address.
bool is_loopback_host(std::string_view host) {
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    const auto rest = host.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && is_port(rest.substr(1)))) return false;
    return is_loopback_address(host.substr(1, close - 1));
  }
  std::string_view name = host;
  // An IPv6 address must be bracketed: a bare "::1" splits at its first colon, and ":1" is no
  // port.
  if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    if (!is_port(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  if (iequals(name, "localhost")) return true;
  std::array<unsigned char, 4> buf{};
  const std::string text(name);
  return inet_pton(AF_INET, text.c_str(), buf.data()) == 1 && buf[0] == 127;
}

bool is_local_request(const http::Request& req, const http::TrustedProxies& trusted) {
  if (!req.peer_is_loopback()) return false;
  // A request that names a forwarded client came through a proxy: a proxy on this machine that
  // passes the client's own header on unchanged would otherwise make a remote
  // "X-Forwarded-For: 127.0.0.1" local. Someone at this machine has no proxy to go through.
  for (const char* forwarded : {"x-forwarded-for", "x-real-ip", "forwarded"})
    if (permissions::header_text(req, forwarded)) return false;
  // Asked in addition to the peer, since the trusted proxies have a say in which address counts as
  // the client.
  const auto client = http::client_address(req, trusted);
  if (!client || !client->is_loopback()) return false;
  auto host = permissions::header_text(req, "host");
  // A missing Host header is refused too.
  return host && is_loopback_host(*host);
}

}  // namespace korvanta::auth
