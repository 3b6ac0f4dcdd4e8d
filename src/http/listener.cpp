#include "http/listener.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <spdlog/spdlog.h>

#include "core/text.h"
#include "core/log.h"

namespace korvanta::http {

std::string ListenAddress::text() const {
  return ipv6 ? "[" + ip + "]:" + std::to_string(port) : ip + ":" + std::to_string(port);
}

std::uint16_t parse_port(std::optional<std::string_view> value) {
  constexpr std::uint16_t kDefault = 8080;
  if (!value) return kDefault;
  std::string_view v = *value;
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return kDefault;
  std::uint32_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return kDefault;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > 65535) return kDefault;
  }
  return static_cast<std::uint16_t>(n);
}

std::expected<ListenAddress, std::string> parse_bind_address(
    std::optional<std::string_view> bind, std::optional<std::string_view> port) {
  ListenAddress a;
  a.port = parse_port(port);
  // Unset, or not valid UTF-8: the loopback default.
  std::string ip = bind && core::is_valid_utf8(*bind) ? std::string(*bind) : std::string("127.0.0.1");
  if (ip.find('\0') != std::string::npos) return std::unexpected("invalid IP address syntax");
  unsigned char raw[16];
  if (inet_pton(AF_INET, ip.c_str(), raw) == 1) {
    a.loopback = raw[0] == 127;
  } else if (inet_pton(AF_INET6, ip.c_str(), raw) == 1) {
    static const unsigned char kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    a.ipv6 = true;
    a.loopback = std::memcmp(raw, kLoop, 16) == 0;
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, raw, text, sizeof text)) ip = text;  // the canonical text form
  } else {
    return std::unexpected("invalid IP address syntax");
  }
  a.ip = ip;
  return a;
}

std::expected<BoundListener, ListenerStop> bind_listener(ServerOptions options) {
  auto env = [](const char* name) -> std::optional<std::string_view> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string_view>(v) : std::nullopt;
  };
  auto addr = parse_bind_address(env("KORVANTA_BIND"), env("PORT"));
  if (!addr)
    return std::unexpected(ListenerStop{
        "KORVANTA_BIND must be a valid IP address (e.g. 127.0.0.1 or 0.0.0.0)", addr.error()});
  // The listener's events carry the executable's own target.
  auto log = core::logger("korvanta");
  if (!addr->loopback)
    log->warn(
        "Server bound on {} (not loopback) — exposed to network. Use a reverse proxy with TLS for "
        "remote access. Set KORVANTA_BIND=127.0.0.1 to restrict to localhost-only.",
        addr->text());
  auto server = std::make_unique<Server>(App{}, options);
  // A process that is ending (a restart's predecessor, a program it left behind) may still hold
  // the port for a few seconds.
  if (auto bound = server->bind(addr->ip, addr->port, std::chrono::seconds(10)); !bound)
    return std::unexpected(ListenerStop{"Failed to bind address", bound.error().text()});
  return BoundListener{std::move(server), std::move(*addr)};
}

std::unique_ptr<Server> serve_listener(BoundListener bound, App app) {
  auto log = core::logger("korvanta");
  const std::string text = bound.address.text();
  // Announced only once the port is ours and the start done: a clash must not read as a
  // running server, nor a start still at work as one that answers.
  log->info("Server listening on http://{}", text);
  log->info("Open http://{} in your browser", text);
  bound.server->start(std::move(app));
  return std::move(bound.server);
}


}  // namespace korvanta::http
