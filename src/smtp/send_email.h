#pragma once
// Outgoing mail. Every mail of the system goes through smtp::send_email, which reads the
// installation's six mail settings (always those of company "default"), builds one plain-text
// message and delivers it over one SMTP connection. Nothing is logged here; callers decide what
// an error means for them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"
#include "master_key/secret_settings.h"
#include "smtp/client.h"
#include "smtp/message.h"

namespace korvanta::smtp {

// The six mail settings of company "default".
struct SmtpConfig {
  std::string host;
  std::uint16_t port = 587;
  std::string username;
  std::string password;
  std::string from;
  std::string tls;
};

// Sender used when no smtp_from is stored.
inline constexpr std::string_view kDefaultFrom = "Korvanta <noreply@localhost>";

// "+465" and "465" give 465; anything that is not an optional "+" and decimal digits up to
// 65535 gives 587.
std::uint16_t parse_port(std::string_view text);

// "ssl" is implicit TLS, "none" plain TCP, every other text mandatory STARTTLS.
Security security_of(std::string_view tls);

// The settings read in their order: host, port, user name, password (decrypted), sender, TLS.
// Fails only when the stored password cannot be decrypted (the secret settings' error).
core::Result<SmtpConfig> load_config(const db::Pool& pool, const master_key::Key& key);

// Why a message with given settings was not sent; each sender words its own prefix.
struct SendFailure {
  enum class Kind { From, To, Build, TlsPreparation, Send };
  Kind kind;
  std::string description;
};

// Builds and delivers one message with the given settings (the sender before the recipient is
// checked).
std::expected<void, SendFailure> send_with_config(const SmtpConfig& config, std::string_view to,
                                                  std::string_view subject, std::string_view body,
                                                  const TransportOptions& options = {});

// Sends one plain-text message to one recipient with the installation's mail settings. Errors
// are Internal, their text one of: "Email not configured (smtp_host is empty)", "Invalid from
// address: {}", "Invalid to address: {}", "Failed to build email: {}", a TLS preparation
// failure alone, "Failed to send email: {}".
core::Status send_email(const db::Pool& pool, const master_key::Key& key, std::string_view to,
                        std::string_view subject, std::string_view body,
                        const TransportOptions& options = {});

// send_email with one attachment: a multipart/mixed message of the text and the file, with the
// same settings, checks and error texts.
core::Status send_email_with_attachment(
    const db::Pool& pool, const master_key::Key& key, std::string_view to,
    std::string_view subject, std::string_view body, const Attachment& attachment,
    const TransportOptions& options = {});

}  // namespace korvanta::smtp
