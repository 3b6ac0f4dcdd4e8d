#pragma once
// The listen address from PORT and KORVANTA_BIND, the bound port, its announcement and the
// server on it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/server.h"

namespace korvanta::http {

struct ListenAddress {
  std::string ip;  // as parsed ("127.0.0.1", "::1")
  std::uint16_t port = 8080;
  bool ipv6 = false;
  bool loopback = true;
  // "127.0.0.1:8080", "[::1]:9000"
  std::string text() const;
};

// PORT: an optional "+" and decimal digits up to 65535; anything else gives 8080.
std::uint16_t parse_port(std::optional<std::string_view> value);
// KORVANTA_BIND (default "127.0.0.1") and PORT; the error is the parser's description.
std::expected<ListenAddress, std::string> parse_bind_address(
    std::optional<std::string_view> bind, std::optional<std::string_view> port);

// A start-up stop: the fixed message and the underlying error.
struct ListenerStop {
  std::string message;
  std::string error;
};

// The port taken and listened on, not yet served: connections wait in the backlog until
// serve_listener gives it the application.
struct BoundListener {
  std::unique_ptr<Server> server;
  ListenAddress address;
};

// Reads PORT and KORVANTA_BIND, warns for a non-loopback address and binds, waiting a while for
// a port that a process that is ending still holds. The first step of a start that reads
// nothing of its data: one that cannot get its port stops before it has touched any.
std::expected<BoundListener, ListenerStop> bind_listener(ServerOptions options = {});
// Announces the address and starts serving app on the bound port. The caller ends the process
// on a stop and otherwise waits on the server.
std::unique_ptr<Server> serve_listener(BoundListener bound, App app);

}  // namespace korvanta::http
