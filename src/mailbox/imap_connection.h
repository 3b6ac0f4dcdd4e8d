#pragma once
// The IMAP reader's connection: TLS over a non-blocking socket, every wait ending at a deadline.
// Verification is never switched off: the chain must lead to a trusted root (OpenSSL's default
// paths, which honour SSL_CERT_FILE) and the certificate must name the host.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

namespace korvanta::mailbox::imap_wire {

using Clock = std::chrono::steady_clock;

class TlsConnection {
 public:
  TlsConnection() = default;
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;
  ~TlsConnection();

  // Connects to the first address that accepts; the texts are the failure's own.
  std::optional<std::string> connect_tcp(const std::string& host, std::uint16_t port,
                                         Clock::time_point deadline);
  // The handshake, the certificate checked against the host (a name or an address literal).
  std::optional<std::string> handshake(const std::string& host, Clock::time_point deadline);
  std::optional<std::string> write_all(std::string_view data, Clock::time_point deadline);
  // Appends what arrives to `buffer`; an error text when nothing can be read.
  std::optional<std::string> read_some(std::string& buffer, Clock::time_point deadline);

  // Whether a wait ran into its deadline.
  bool timed_out() const { return timed_out_; }

 private:
  bool wait(short events, Clock::time_point deadline);

  int fd_ = -1;
  bool timed_out_ = false;
  ssl_ctx_st* ctx_ = nullptr;
  ssl_st* ssl_ = nullptr;
};

}  // namespace korvanta::mailbox::imap_wire
