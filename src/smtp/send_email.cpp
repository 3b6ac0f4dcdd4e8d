/*
 * Turns the stored mail settings and one message into an SMTP delivery. send_email and
 * send_email_with_attachment both go through send_with_settings, which loads the settings and
 * passes them to send_built; send_with_config enters at send_built with settings its caller
 * already holds. send_built parses the addresses, assembles the message and delivers it, and names
 * the stage that failed in a SendFailure. send_with_settings then words that stage as the error
 * text.
 */
#include "smtp/send_email.h"

#include <algorithm>

#include "core/date.h"
#include "db/settings_store.h"
#include "smtp/mailbox.h"
#include "smtp/message.h"

namespace korvanta::smtp {

namespace {

constexpr std::string_view kCompany = "default";

// For the plain settings; the password goes through get_secret_setting instead.
std::string read(const db::Pool& pool, std::string_view key, std::string_view fallback) {
  return db::get_setting(pool, kCompany, key, fallback);
}

}  // namespace

std::uint16_t parse_port(std::string_view text) {
  // At most one sign is dropped: "++1" becomes "+1" and then fails the digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  // all_of holds for an empty range, so "" and a lone "+" have to be caught by the test for empty
  // text.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return 587;
  unsigned long value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Tested after each digit, so value never gets past 655359 and a long run of digits cannot
    // overflow. "65536" goes through 6553 and stops here, while leading zeros add nothing: "00025"
    // gives 25.
    if (value > 65535) return 587;
  }
  return static_cast<std::uint16_t>(value);
}

Security security_of(std::string_view tls) {
  if (tls == "ssl") return Security::Implicit;
  if (tls == "none") return Security::None;
  // Unknown text ends here and not in None, so a misspelt setting cannot turn encryption off.
  return Security::StartTls;
}

core::Result<SmtpConfig> load_config(const db::Pool& pool, const master_key::Key& key) {
  SmtpConfig config;
  config.host = read(pool, "smtp_host", "");
  config.port = parse_port(read(pool, "smtp_port", "587"));
  config.username = read(pool, "smtp_username", "");
  // A password that cannot be decrypted ends the load here with that error, so no config with a
  // missing password gets out.
  KORVANTA_TRY(password, master_key::get_secret_setting(pool, key, kCompany, "smtp_password", ""));
  config.password = std::move(password);
  config.from = read(pool, "smtp_from", kDefaultFrom);
  // Kept as stored; send_built has security_of interpret it when it sets up the transport.
  config.tls = read(pool, "smtp_tls", "starttls");
  return config;
}

namespace {

// A null attachment selects the single-part message. The first failing step ends the work, and the
// connection comes last, so bad addresses or a bad subject never reach the server.
std::expected<void, SendFailure> send_built(const SmtpConfig& config, std::string_view to,
                                            std::string_view subject, std::string_view body,
                                            const Attachment* attachment,
                                            const TransportOptions& options) {
  using Kind = SendFailure::Kind;
  auto from_box = parse_mailbox(config.from);
  if (!from_box) return std::unexpected(SendFailure{Kind::From, from_box.error()});
  auto to_box = parse_mailbox(to);
  if (!to_box) return std::unexpected(SendFailure{Kind::To, to_box.error()});

  auto message = attachment ? build_message_with_attachment(*from_box, *to_box, subject, body,
                                                            *attachment, core::now())
                            : build_message(*from_box, *to_box, subject, body, core::now());
  if (!message) return std::unexpected(SendFailure{Kind::Build, message.error().text()});

  Transport transport{config.host, config.port, security_of(config.tls), config.username,
                      config.password};
  // The envelope gets the bare addresses; display names stand only in the message built above.
  auto sent = deliver(transport, options, from_box->address, to_box->address, *message);
  if (!sent)
    return std::unexpected(SendFailure{
        sent.error().tls_preparation ? Kind::TlsPreparation : Kind::Send, sent.error().description});
  return {};
}

// A mail that did not go: the text is the whole reason, as callers show and log it.
std::unexpected<core::DomainError> not_sent(std::string text) {
  return core::fail(core::DomainError::internal(std::move(text)));
}

core::Status send_with_settings(const db::Pool& pool, const master_key::Key& key,
                                std::string_view to, std::string_view subject,
                                std::string_view body, const Attachment* attachment,
                                const TransportOptions& options) {
  // Tested before load_config, so an installation without a host gets this answer even if its
  // stored password cannot be decrypted. A single blank is not empty and counts as a host.
  if (read(pool, "smtp_host", "").empty())
    return not_sent("Email not configured (smtp_host is empty)");
  auto config = load_config(pool, key);
  if (!config) return not_sent("Failed to send email: " + config.error().text());
  auto sent = send_built(*config, to, subject, body, attachment, options);
  if (sent) return {};
  const auto& failure = sent.error();
  switch (failure.kind) {
    case SendFailure::Kind::From:
      return not_sent("Invalid from address: " + failure.description);
    case SendFailure::Kind::To:
      return not_sent("Invalid to address: " + failure.description);
    case SendFailure::Kind::Build:
      return not_sent("Failed to build email: " + failure.description);
    case SendFailure::Kind::TlsPreparation:
      return not_sent(failure.description);
    case SendFailure::Kind::Send:
      // Leaves for the return below the switch, so that the function returns a status on every
      // path.
      break;
  }
  return not_sent("Failed to send email: " + failure.description);
}

}  // namespace

std::expected<void, SendFailure> send_with_config(const SmtpConfig& config, std::string_view to,
                                                  std::string_view subject, std::string_view body,
                                                  const TransportOptions& options) {
  return send_built(config, to, subject, body, nullptr, options);
}

core::Status send_email(const db::Pool& pool, const master_key::Key& key, std::string_view to,
                        std::string_view subject, std::string_view body,
                        const TransportOptions& options) {
  return send_with_settings(pool, key, to, subject, body, nullptr, options);
}

core::Status send_email_with_attachment(
    const db::Pool& pool, const master_key::Key& key, std::string_view to,
    std::string_view subject, std::string_view body, const Attachment& attachment,
    const TransportOptions& options) {
  // The pointer is used only during this call, so the attachment and the bytes it views need to
  // live no longer than that.
  return send_with_settings(pool, key, to, subject, body, &attachment, options);
}

}  // namespace korvanta::smtp
