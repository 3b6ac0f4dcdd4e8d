#pragma once
// The listen address from PORT and KORVANTA_BIND, its announcement, and the bound server.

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

// Reads PORT and KORVANTA_BIND, warns for a non-loopback address, binds, announces the address
// and starts serving app. The caller ends the process on a stop and otherwise waits on the server.
std::expected<std::unique_ptr<Server>, ListenerStop> start_listener(App app,
                                                                    ServerOptions options = {});

}  // namespace korvanta::http
