// send_email against a real SMTP server (aiosmtpd) on a loopback port; what arrived is read
// back with Python's email parser.
#include "smtp/send_email.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "companies/company_repository.h"
#include "testing/database.h"
#include "core/encoding.h"
#include "db/settings_store.h"
#include "smtp/message.h"
#include "testing/smtp_server.h"

namespace korvanta::smtp {
namespace {

using testing::SmtpServer;
using testing::TestCertificates;
using json = nlohmann::json;

// One fixed key for the suite: the password is stored under it and has to be read back with the
// same one.
const master_key::Key kKey = [] {
  master_key::Key k;
  k.fill(42);
  return k;
}();

// Bytes as hex, so that a body can be compared exactly with the server's body_hex, line ends and
// non-ASCII bytes included.
std::string hex(std::string_view s) {
  return core::hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// Holds what a test needs to send a mail: a database with company "default", under which the
// settings are stored, and transport options that trust the test CA. A test usually starts an
// SmtpServer, points the settings at it with configure, calls send, and compares the returned
// status with what the server received.
class SendEmail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certs = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete certs;
    certs = nullptr;
  }
  // Shared by the tests of the suite: created before the first one runs and deleted after the
  // last.
  static inline TestCertificates* certs = nullptr;

  testing::CompanyDatabase db;
  // Members are initialised in the order they are declared, so db has to stay above this line. The
  // outcome is kept in a flag because an ASSERT cannot be used in an initialiser; SetUp checks it.
  bool seeded = companies::storage::ensure_company(db.pool(), "default", "Standaard").has_value();
  // A test may change the time limit or the CA before it calls send, which passes this member on.
  TransportOptions options{std::chrono::seconds(10), certs ? certs->ca() : ""};

  void SetUp() override { ASSERT_TRUE(seeded); }
  void set(std::string_view key, std::string_view value) {
    auto stored = db::set_setting(db.pool(), "default", key, value);
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_TRUE(stored) << stored.error().text();
  }
  // Writes all six settings, so a later call without user and password also clears those of an
  // earlier one.
  void configure(std::string_view host, std::uint16_t port, std::string_view tls,
                 std::string_view user = "", std::string_view password = "") {
    set("smtp_host", host);
    set("smtp_port", std::to_string(port));
    set("smtp_tls", tls);
    set("smtp_username", user);
    // Stored encrypted under kKey, because load_config decrypts it with the key that send passes
    // to send_email.
    ASSERT_TRUE(
        master_key::set_secret_setting(db.pool(), kKey, "default", "smtp_password", password));
    set("smtp_from", "Korvanta Boekhouding <boekhouding@example.nl>");
  }
  std::vector<std::string> tls_args(std::string_view mode) {
    return {"--tls", std::string(mode), "--cert", certs->cert(), "--key", certs->key()};
  }
  core::Status send(std::string_view to = "Jan Jansen <jan@example.nl>",
                    std::string_view subject = "Test", std::string_view body = "Hallo\n") {
    return send_email(db.pool(), kKey, to, subject, body, options);
  }
};

TEST_F(SendEmail, DeliversInEachSecurityModeWithTheRightHeadersAndEncoding) {
  // The accents and euro signs rule out 7bit but stay below a third of the bytes, which makes this
  // text quoted-printable. The line that begins with a dot has to arrive with its dot, although
  // SMTP gives a leading dot a meaning of its own.
  std::string dutch = "Beste Jan,\n\nDe geïnde bedragen staan klaar: € 1.234,56.\n"
                      ".Een regel die met een punt begint.\n";
  for (int i = 0; i < 12; ++i) dutch += "saldo=€ 10 café\t";  // a long line: soft breaks
  dutch += " \nGroet ";  // trailing blanks, no final line break
  
  // Cyrillic letters take two bytes each, which brings the text well over a third and into base64.
  const std::string cyrillic = "Привет, мир! Это тест кодировки base64.";
  // A line with a single dot ends the data in SMTP, so this body would be cut off before "Groet"
  // if it were sent unescaped.
  const std::string ascii = "Hallo Jan,\n\nAlles in orde.\n.\nGroet\n";
  // Each security mode is paired with a different encoding, so three deliveries cover both sets.
  const struct {
    std::string_view server_mode, tls;
    std::string subject, body, cte;
  } cases[] = {
      {"none", "none", "Weekoverzicht", ascii, "7bit"},
      {"starttls", "starttls", "Jaarafsluiting – café € ✓", dutch, "quoted-printable"},
      {"ssl", "ssl", std::string(40, 'x') + " Überzicht " + std::string(100, 'y'), cyrillic,
       "base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tls));
    // A new server for each case, so messages() holds the mail of this case alone.
    SmtpServer server(tls_args(c.server_mode));
    configure("localhost", server.port(), c.tls, "mailer", "secret");
    auto sent = send("Jan Jansen <jan@example.nl>", c.subject, c.body);
    ASSERT_TRUE(sent.has_value()) << sent.error().text();

    auto messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    const json& m = messages[0];
    // This is the server's view of the connection: encrypted for both "starttls" and "ssl".
    EXPECT_EQ(m["tls"], c.server_mode != "none");
    EXPECT_EQ(m["mail_from"], "boekhouding@example.nl");
    EXPECT_EQ(m["rcpt_tos"], json::array({"jan@example.nl"}));
    EXPECT_EQ(m["auth"]["mechanism"], "PLAIN");
    // The last greeting counts, because a client greets again after STARTTLS has switched the
    // connection to TLS.
    EXPECT_EQ(m["ehlo"].back(), "[127.0.0.1]");
    // Compares the order of the headers as well as their presence.
    EXPECT_EQ(m["header_names"], json::array({"From", "To", "Subject", "MIME-Version", "Date",
                                              "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_EQ(m["from"], "Korvanta Boekhouding <boekhouding@example.nl>");
    EXPECT_EQ(m["to_addresses"], json::array({"jan@example.nl"}));
    EXPECT_EQ(m["to_names"], json::array({"Jan Jansen"}));
    // The parser has decoded and unfolded the header, so equality shows that a long subject with
    // non-ASCII text survives being split into encoded words.
    EXPECT_EQ(m["subject"], c.subject);
    EXPECT_EQ(m["mime_version"], "1.0");
    EXPECT_TRUE(m["date_has_utc"].get<bool>());
    const auto headers = m["raw_headers"].get<std::string>();
    EXPECT_NE(headers.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(m["cte"], c.cte);
    EXPECT_TRUE(m["crlf_only"].get<bool>());
    EXPECT_EQ(m["defects"], json::array());
    // The body decodes back to the text with CRLF line ends (7bit data always ends in one).
    std::string expected = to_crlf(c.body);
    if (c.cte == "7bit" && !expected.ends_with("\r\n")) expected += "\r\n";
    EXPECT_EQ(m["body_hex"], hex(expected));
    // The 7bit case is also the one with a short ASCII subject; the other two subjects need
    // encoded words.
    if (c.cte != "7bit") {
      EXPECT_NE(headers.find("\r\nSubject: =?utf-8?b?"), std::string::npos);
    }
  }
}

TEST_F(SendEmail, AuthenticatesWithPlainElseLoginAndOnlyWhenAUserIsSet) {
  // PLAIN wins when both are offered and LOGIN serves when it stands alone. With a user set and no
  // mechanism on offer the mail fails instead of going out without a login; with no user, what the
  // server offers does not matter.
  const struct {
    std::string_view offered, user;
    std::string_view mechanism;  // empty: no AUTH expected
    std::string_view error;      // empty: delivered
  } cases[] = {
      {"plain,login", "mailer", "PLAIN", ""},
      {"login", "mailer", "LOGIN", ""},
      {"off", "mailer", "", "Failed to send email: No compatible authentication mechanism was found"},
      {"off", "", "", ""},
      {"plain,login", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.offered) + "/" + std::string(c.user));
    SmtpServer server({"--auth", std::string(c.offered)});
    configure("127.0.0.1", server.port(), "none", c.user, "secret");
    auto sent = send();
    // Read before the branch, because the failing case also has to show that nothing arrived.
    auto messages = server.messages();
    if (!c.error.empty()) {
      ASSERT_FALSE(sent.has_value());
      EXPECT_EQ(sent.error().text(), c.error);
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    ASSERT_EQ(messages.size(), 1u);
    if (c.mechanism.empty()) {
      EXPECT_TRUE(messages[0]["auth"].is_null());
    } else {
      EXPECT_EQ(messages[0]["auth"]["mechanism"], c.mechanism);
      EXPECT_EQ(messages[0]["auth"]["login"], "mailer");
      EXPECT_EQ(messages[0]["auth"]["password"], "secret");
    }
  }
}

TEST_F(SendEmail, EveryRefusalOfTheServerIsAFailureToSend) {
  // The server turns the mail down at the sender, the recipient and the data in turn, and last at
  // the login. The reply code has to reach the error text, since the prefix is the same for all
  // four.
  const struct {
    std::vector<std::string> server;
    std::string_view password;
    std::string_view code;
  } cases[] = {
      {{"--refuse", "mail"}, "secret", "553"},
      {{"--refuse", "rcpt"}, "secret", "550"},
      {{"--refuse", "data"}, "secret", "554"},
      {{}, "wrong", "535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code));
    SmtpServer server(c.server);
    configure("127.0.0.1", server.port(), "none", "mailer", c.password);
    auto sent = send();
    ASSERT_FALSE(sent.has_value());
    EXPECT_TRUE(sent.error().text().starts_with("Failed to send email: ")) << sent.error().text();
    EXPECT_NE(sent.error().text().find(c.code), std::string::npos) << sent.error().text();
    EXPECT_TRUE(server.messages().empty());
  }
}

TEST_F(SendEmail, StarttlsIsMandatoryUnlessTheModeIsNone) {
  {
    // A server without STARTTLS: nothing goes out in the clear, whatever the mode's spelling.
    SmtpServer server({});
    // security_of knows only the exact "ssl", so "SSL" and the empty text also ask for STARTTLS
    // and must fail in the same way.
    for (std::string_view tls : {"starttls", "SSL", ""}) {
      configure("localhost", server.port(), tls, "mailer", "secret");
      auto sent = send();
      ASSERT_FALSE(sent.has_value()) << tls;
      EXPECT_EQ(sent.error().text(), "Failed to send email: the server does not offer STARTTLS");
    }
    // One server stands behind all three attempts, so this single check covers them.
    EXPECT_TRUE(server.messages().empty());
  }
  {
    // "none" never upgrades, even when the server offers it.
    SmtpServer server(tls_args("starttls"));
    // User and password fall back to empty text here, so no login takes part in this delivery.
    configure("localhost", server.port(), "none");
    ASSERT_TRUE(send().has_value());
    auto messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0]["tls"].get<bool>());
  }
}

TEST_F(SendEmail, CertificatesAreVerifiedAgainstTheHostName) {
  SmtpServer server(tls_args("ssl"));
  // The certificate names localhost, not 127.0.0.1.
  configure("127.0.0.1", server.port(), "ssl");
  auto sent = send();
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().text().starts_with("Failed to send email: TLS handshake"))
      << sent.error().text();

  // Without the test CA the system's public roots do not trust it.
  configure("localhost", server.port(), "ssl");
  // The host name now matches the certificate, which leaves trust in its issuer as the thing that
  // fails.
  options.ca_file.clear();
  sent = send();
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().text().starts_with("Failed to send email: TLS handshake"))
      << sent.error().text();
  // Covers both attempts, as they went to the same server.
  EXPECT_TRUE(server.messages().empty());
}

TEST_F(SendEmail, AServerThatNeverAnswersRunsIntoTheTimeLimit) {
  SmtpServer server({"--silent"});
  configure("127.0.0.1", server.port(), "none");
  // The number comes back in the expected error text below, so the two have to change together.
  options.timeout = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  auto sent = send();
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().text(),
            "Failed to send email: timed out after 300 ms while reading the server's reply");
  // Five seconds leaves room for a slow machine yet lies under the fixture's limit of ten, so the
  // check fails if the shorter limit is ignored.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(SendEmail, CredentialsNeverCrossAPlainConnectionToAnotherHost) {
  std::string address;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    // Takes the first IPv4 address outside 127.x; the loop ends as soon as address is filled.
    for (auto* a = list; a && address.empty(); a = a->ifa_next) {
      // An interface can be listed without an address, so the pointer is tested before the family
      // is read through it.
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      // The cast holds only for AF_INET, which the line above has made sure of.
      auto in = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &in, text, sizeof text);
      if (!std::string_view(text).starts_with("127.")) address = text;
    }
    // The list is the caller's to free, and exists only if getifaddrs succeeded. address is a copy
    // and stays valid.
    freeifaddrs(list);
  }
  if (address.empty()) GTEST_SKIP() << "this machine has no non-loopback IPv4 address";

  SmtpServer server({"--host", address});
  configure(address, server.port(), "none", "mailer", "secret");
  auto sent = send();
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(
      sent.error().text(),
      "Failed to send email: refusing to send credentials over an unencrypted connection to " +
          address);
  EXPECT_TRUE(server.messages().empty());

  // A server that offers no mechanism at all is told apart from the refusal above.
  {
    SmtpServer no_auth({"--host", address, "--auth", "off"});
    configure(address, no_auth.port(), "none", "mailer", "secret");
    auto refused = send();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              "Failed to send email: No compatible authentication mechanism was found");
  }

  // Without credentials the plain relay is fine.
  configure(address, server.port(), "none");
  // This is the first server again, still listening: the same host and mode now work, so the
  // earlier refusal was about the credentials alone.
  EXPECT_TRUE(send().has_value());
}

TEST_F(SendEmail, NonAsciiAddressesNeedSmtputf8) {
  {
    SmtpServer server({});
    configure("127.0.0.1", server.port(), "none");
    // The ü is in the domain, so it is part of the envelope, where the encoded words used for
    // headers do not apply.
    auto sent = send("jan@bücher.nl");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().text(),
              "Failed to send email: Envelope contains non-ascii chars but server does not support "
              "SMTPUTF8");
    EXPECT_TRUE(server.messages().empty());
  }
  SmtpServer server({"--smtputf8"});
  configure("127.0.0.1", server.port(), "none");
  auto sent = send("Jürgen <jan@bücher.nl>");
  ASSERT_TRUE(sent.has_value()) << sent.error().text();
  auto messages = server.messages();
  ASSERT_EQ(messages.size(), 1u);
  // The domain arrives in UTF-8 as it was written, not in an ASCII form.
  EXPECT_EQ(messages[0]["rcpt_tos"], json::array({"jan@bücher.nl"}));
  EXPECT_EQ(messages[0]["mail_options"], json::array({"SMTPUTF8"}));
  EXPECT_EQ(messages[0]["to_names"], json::array({"Jürgen"}));
}

TEST_F(SendEmail, SettingsAndInputErrorsComeBeforeAnyConnection) {
  // Not configured: company default has no host, another company's host is never read.
  ASSERT_TRUE(db::set_setting(db.pool(), "acme", "smtp_host", "mail.acme.nl"));
  // The host stored for "acme" above must not be picked up.
  EXPECT_EQ(send().error().text(), "Email not configured (smtp_host is empty)");

  // A port nobody listens on: every error below comes before connecting.
  configure("127.0.0.1", 1, "none");
  set("smtp_from", "no-address");
  // Both addresses are bad here; the sender's error is the one reported because the sender is
  // parsed first.
  EXPECT_EQ(send("also bad").error().text(), "Invalid from address: Missing domain or user");
  set("smtp_from", "boekhouding@example.nl");
  EXPECT_EQ(send("Jan <jan@example.nl").error().text(),
            "Invalid to address: Unbalanced angle bracket");
  // The break has to be caught while the address is parsed, before the text can become part of a
  // To header.
  EXPECT_EQ(send("jan@example.nl\r\nBcc: x@evil.nl").error().text(),
            "Invalid to address: Invalid input");
  // Sender and recipient are valid now, so the call gets as far as building the message.
  EXPECT_EQ(send("jan@example.nl", "Hi\r\nBcc: x@evil.nl").error().text(),
            "Failed to build email: the subject contains a line break");

  // A single blank is a host: the attempt fails at preparing TLS (no prefix) or at connecting.
  set("smtp_host", " ");
  set("smtp_tls", "starttls");
  EXPECT_EQ(send().error().text(),
            "cannot prepare TLS for host \" \": not a valid DNS name or IP address");
  set("smtp_tls", "none");
  // With TLS off there is nothing to prepare, so the blank host fails at name resolution. The
  // second send() runs only if the check fails, to show the text.
  EXPECT_TRUE(send().error().text().starts_with("Failed to send email: resolving"))
      << send().error().text();

  // The unconfigured port is 587; a refused connection is a failure to send.
  set("smtp_host", "127.0.0.1");
  set("smtp_port", "1");
  EXPECT_TRUE(send().error().text().starts_with("Failed to send email: connecting to 127.0.0.1"))
      << send().error().text();
}

TEST_F(SendEmail, AStoredPasswordThatDoesNotDecryptIsAFailureToSend) {
  configure("127.0.0.1", 1, "none", "mailer", "secret");
  master_key::Key other = kKey;
  // One flipped bit makes a different key, while the stored password stays encrypted under kKey.
  other[0] ^= 1;
  // Called directly, because the fixture's send would pass kKey.
  auto sent = send_email(db.pool(), other, "jan@example.nl", "Test", "Hallo", options);
  ASSERT_FALSE(sent.has_value());
  // The failure comes from load_config, before any connection, yet it has the same prefix as a
  // failed delivery.
  EXPECT_TRUE(sent.error().text().starts_with("Failed to send email: ")) << sent.error().text();
  // Callers show and log this text, so the password must not appear in it.
  EXPECT_EQ(sent.error().text().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace korvanta::smtp
