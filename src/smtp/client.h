#pragma once
// The SMTP client: one connection per message over Boost.Asio and OpenSSL. Certificates and
// host names are always verified; tests may point the client at their own CA file.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvanta::smtp {

enum class Security { StartTls, Implicit, None };

struct Transport {
  std::string host;
  std::uint16_t port = 587;
  Security security = Security::StartTls;
  std::string username;  // empty: no authentication
  std::string password;
};

// What tests change; production uses the defaults.
struct TransportOptions {
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};  // per connect, read and write
  std::string ca_file;  // trusted roots instead of the system's set (never "no verification")
};

struct TransportError {
  bool tls_preparation = false;  // the TLS parameters could not be made for the host
  std::string description;
};

// Delivers the message (CRLF line ends) from the envelope sender to the one recipient:
// connect, EHLO, STARTTLS and EHLO again when required, AUTH, MAIL FROM, RCPT TO, DATA, QUIT.
// Succeeds once the server has accepted the data.
std::expected<void, TransportError> deliver(const Transport& transport,
                                            const TransportOptions& options,
                                            std::string_view envelope_from,
                                            std::string_view envelope_to,
                                            std::string_view message);

}  // namespace korvanta::smtp
