/*
 * Delivers one mail message to an SMTP server as a blocking dialogue built from asynchronous
 * Boost.Asio operations. deliver makes a Session for the call, has prepare_tls fill the TLS
 * context when encryption is wanted, and then lets run walk through the protocol. There a command
 * goes out through write, and read_reply collects the answer for expect to judge against the
 * wanted code. Network waits pass through step, which applies the time limit. The tls_ flag and
 * the input_ buffer carry state from one exchange to the next, so the order of calls in run
 * matters.
 */
#include "smtp/client.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "core/encoding.h"
#include "smtp/mailbox.h"

namespace korvanta::smtp {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The client names itself by the loopback address literal, never by the machine's host name.
constexpr std::string_view kEhloName = "[127.0.0.1]";
// Upper bound of input_. When it fills up without a newline, the read ends with not_found, which
// read_line reports as a line that is too long.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

struct Failure {
  std::string description;
};

// One server answer. "250-a" followed by "250 b" gives code 250 with the lines "a" and "b", and
// text joins them to "250 a b" for error messages.
struct Reply {
  int code = 0;
  std::vector<std::string> lines;
  std::string text() const {
    std::string out = std::to_string(code);
    for (const auto& l : lines) out += (l.empty() ? "" : " ") + l;
    return out;
  }
};

// What one EHLO reply offers. It holds for the state of the connection in which it was read, so
// run asks again after STARTTLS.
struct Extensions {
  bool starttls = false;
  bool smtputf8 = false;
  bool auth_plain = false;
  bool auth_login = false;
};

bool is_ip_address(const std::string& host) {
  error_code ec;
  // The error_code overload turns a parse failure into false instead of an exception.
  asio::ip::make_address(host, ec);
  return !ec;
}

// What TLS accepts as a server name: letters, digits, hyphens and underscores in labels of at
// most 63 characters, an optional final dot.
bool is_dns_name(std::string_view host) {
  // One final dot goes, so "a.." still leaves an empty label and is refused.
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = host.find('.', start);
    auto label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Extensions parse_ehlo(const Reply& reply) {
  Extensions ext;
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {
    std::string line = reply.lines[i];
    // SMTP keywords are case-insensitive. The unsigned char parameter keeps std::toupper defined
    // for bytes above 0x7F.
    std::ranges::transform(line, line.begin(), [](unsigned char c) { return std::toupper(c); });
    std::vector<std::string> words;
    std::size_t pos = 0;
    // Blanks and "=" both separate words, so "AUTH PLAIN LOGIN" and "AUTH=PLAIN LOGIN" give the
    // same three words. Where separators repeat, end equals pos and no empty word is stored.
    while (pos < line.size()) {
      auto end = line.find_first_of(" =", pos);
      if (end == std::string::npos) end = line.size();
      if (end > pos) words.push_back(line.substr(pos, end - pos));
      pos = end + 1;
    }
    if (words.empty()) continue;
    if (words[0] == "STARTTLS") ext.starttls = true;
    if (words[0] == "SMTPUTF8") ext.smtputf8 = true;
    if (words[0] == "AUTH") {
      for (std::size_t w = 1; w < words.size(); ++w) {
        if (words[w] == "PLAIN") ext.auth_plain = true;
        if (words[w] == "LOGIN") ext.auth_login = true;
      }
    }
  }
  return ext;
}

// State of a single connection. prepare_tls has to come before run, because the stream created in
// run takes over the context's settings at that moment. The object keeps references to the
// transport and the options, so both must outlive it.
class Session {
 public:
  Session(const Transport& transport, const TransportOptions& options)
      : transport_(transport), options_(options), tls_context_(asio::ssl::context::tls_client) {}

  // Prepares the TLS parameters for the host; a host that cannot be a TLS server name fails.
  std::optional<std::string> prepare_tls() {
    const std::string& host = transport_.host;
    if (!is_ip_address(host) && !is_dns_name(host))
      return fmt::format("cannot prepare TLS for host \"{}\": not a valid DNS name or IP address",
                         host);
    SSL_CTX_set_min_proto_version(tls_context_.native_handle(), TLS1_2_VERSION);
    // Without verify_peer a client handshake would accept any certificate.
    tls_context_.set_verify_mode(asio::ssl::verify_peer);
    error_code ec;
    // A given file replaces the system's roots; the two sets are not combined.
    if (options_.ca_file.empty())
      tls_context_.set_default_verify_paths(ec);
    else
      tls_context_.load_verify_file(options_.ca_file, ec);
    if (ec) return "cannot load the trusted root certificates: " + ec.message();
    return std::nullopt;
  }

  std::expected<void, Failure> run(std::string_view from, std::string_view to,
                                   std::string_view message) {
    // The socket lives inside the TLS stream even for an unencrypted session, which then talks to
    // next_layer directly.
    stream_.emplace(io_, tls_context_);
    if (auto r = connect(); !r) return r;
    // With Implicit the handshake precedes the greeting. With StartTls the greeting and the first
    // EHLO still travel in plaintext.
    if (transport_.security == Security::Implicit) {
      if (auto r = handshake(); !r) return r;
    }
    if (auto r = expect(read_reply(), 220, "greeting"); !r) return std::unexpected(r.error());
    auto ext = ehlo();
    if (!ext) return std::unexpected(ext.error());

    if (transport_.security == Security::StartTls) {
      // There is no fallback to plaintext: a missing offer ends the delivery before any
      // credentials or message data are sent.
      if (!ext->starttls) return fail("the server does not offer STARTTLS");
      if (auto r = command("STARTTLS\r\n", 220, "STARTTLS"); !r) return std::unexpected(r.error());
      // Nothing the server sent before the handshake may count as a reply after it.
      input_.consume(input_.size());
      if (auto r = handshake(); !r) return r;
      // The first list arrived in plaintext, and a server may offer other mechanisms under TLS, so
      // the new list replaces it before authenticate looks at it.
      ext = ehlo();
      if (!ext) return std::unexpected(ext.error());
    }

    if (!transport_.username.empty()) {
      if (auto r = authenticate(*ext); !r) return r;
    }

    // One non-ASCII address is enough, since the parameter on MAIL FROM covers the whole
    // transaction, recipient included.
    const bool utf8 = needs_smtputf8(from) || needs_smtputf8(to);
    if (utf8 && !ext->smtputf8)
      return fail("Envelope contains non-ascii chars but server does not support SMTPUTF8");
    // The addresses go in as they are, so they must not contain CR or LF; parse_mailbox refuses
    // both.
    std::string mail = fmt::format("MAIL FROM:<{}>{}\r\n", from, utf8 ? " SMTPUTF8" : "");
    if (auto r = command(mail, 250, "MAIL FROM"); !r) return std::unexpected(r.error());
    if (auto r = command(fmt::format("RCPT TO:<{}>\r\n", to), 250, "RCPT TO"); !r)
      return std::unexpected(r.error());
    if (auto r = command("DATA\r\n", 354, "DATA"); !r) return std::unexpected(r.error());
    // dot_stuffed also appends the terminating line, so this single write carries the body and its
    // end, and the reply to it decides whether the message was accepted.
    if (auto r = command(dot_stuffed(message), 250, "message data"); !r)
      return std::unexpected(r.error());

    // The message is accepted; what QUIT answers changes nothing.
    if (write("QUIT\r\n")) (void)read_reply();
    close();
    return {};
  }

  // May be called repeatedly, and before a stream exists: step uses it on a time-out, run at its
  // end and deliver after run. It closes the TCP socket directly, without a TLS shutdown, and
  // ignores the error.
  void close() {
    if (!stream_) return;
    error_code ec;
    stream_->next_layer().close(ec);
  }

 private:
  // Runs one asynchronous step under the time limit. On time-out the socket is closed, which
  // ends the step with operation_aborted.
  template <class Start>
  error_code step(Start start) {
    // The handler captures these two by reference, so step must not return while the operation is
    // still pending.
    error_code result = asio::error::would_block;
    bool done = false;
    start([&](error_code ec, auto&&...) {
      result = ec;
      done = true;
    });
    // The context is left stopped once its work has run out, and without a restart run_for would
    // return at once without running the new operation.
    io_.restart();
    io_.run_for(options_.timeout);
    if (!done) {
      close();
      io_.restart();
      // Lets the aborted operation call its handler while result and done still exist. The caller
      // then sees timed_out rather than operation_aborted.
      io_.run();
      return asio::error::timed_out;
    }
    return result;
  }

  std::string describe(error_code ec, std::string_view what) {
    if (ec == asio::error::timed_out)
      return fmt::format("timed out after {} ms while {}", options_.timeout.count(), what);
    // A failed certificate check surfaces as a general TLS error. The verify result adds the
    // cause, such as an expired certificate or a host name mismatch.
    if (ec.category() == asio::error::get_ssl_category() && stream_) {
      long verify = SSL_get_verify_result(stream_->native_handle());
      if (verify != X509_V_OK)
        return fmt::format("{}: {} ({})", what, ec.message(),
                           X509_verify_cert_error_string(verify));
    }
    return fmt::format("{}: {}", what, ec.message());
  }

  std::unexpected<Failure> fail(std::string text) { return std::unexpected(Failure{std::move(text)}); }

  std::expected<void, Failure> connect() {
    tcp::resolver resolver(io_);
    tcp::resolver::results_type endpoints;
    // The resolver delivers results besides the error, so this wrapper stores them in endpoints
    // before it passes the error on to step's handler.
    auto ec = step([&](auto handler) {
      resolver.async_resolve(transport_.host, std::to_string(transport_.port),
                             [&, handler](error_code e, tcp::resolver::results_type r) mutable {
                               endpoints = std::move(r);
                               handler(e);
                             });
    });
    if (ec) {
      resolver.cancel();
      return fail(describe(ec, "resolving " + transport_.host));
    }
    // async_connect tries the endpoints in turn, and the time limit covers all attempts together.
    ec = step([&](auto handler) {
      asio::async_connect(stream_->next_layer(), endpoints, handler);
    });
    if (ec) return fail(describe(ec, "connecting to " + transport_.host));
    return {};
  }

  std::expected<void, Failure> handshake() {
    SSL* ssl = stream_->native_handle();
    const std::string& host = transport_.host;
    // Wildcards that cover just a part of a label, such as "f*.example.com", do not match.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool named = false;
    // An IP address is compared with the addresses in the certificate and no server name is sent.
    // A DNS name is both sent to the server and set as the name to verify. Without these settings
    // the chain would be checked, but not whether it belongs to this host.
    if (is_ip_address(host)) {
      named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    } else {
      named = SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
              SSL_set1_host(ssl, host.c_str()) == 1;
    }
    if (!named) return fail("cannot set the TLS server name " + host);
    auto ec = step([&](auto handler) {
      stream_->async_handshake(asio::ssl::stream_base::client, handler);
    });
    if (ec) return fail(describe(ec, "TLS handshake"));
    // From here on write and read_line use the encrypted stream, and authenticate takes the flag
    // as its sign that the connection is encrypted.
    tls_ = true;
    return {};
  }

  bool write(std::string_view data) {
    auto ec = step([&](auto handler) {
      if (tls_)
        asio::async_write(*stream_, asio::buffer(data), handler);
      else
        asio::async_write(stream_->next_layer(), asio::buffer(data), handler);
    });
    // command turns this into the error text, since write itself returns just a bool.
    last_error_ = ec;
    return !ec;
  }

  std::expected<std::string, Failure> read_line() {
    // A read may take in more than one line. The surplus stays in input_ and serves the following
    // calls.
    auto ec = step([&](auto handler) {
      if (tls_)
        asio::async_read_until(*stream_, input_, '\n', handler);
      else
        asio::async_read_until(stream_->next_layer(), input_, '\n', handler);
    });
    if (ec == asio::error::not_found) return fail("the server's reply line is too long");
    if (ec) return fail(describe(ec, "reading the server's reply"));
    std::istream in(&input_);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  std::expected<Reply, Failure> read_reply() {
    Reply reply;
    while (true) {
      auto line = read_line();
      if (!line) return std::unexpected(line.error());
      // Three digits must be followed by nothing, a blank or a hyphen: "250" and "250 ok" end the
      // reply, "250-SIZE" announces more lines, "250x" is refused. The digit check also keeps
      // std::stoi from throwing.
      bool digits = line->size() >= 3 && std::all_of(line->begin(), line->begin() + 3,
                                                      [](char c) { return c >= '0' && c <= '9'; });
      if (!digits || (line->size() > 3 && (*line)[3] != ' ' && (*line)[3] != '-'))
        return fail("malformed server reply: " + line->substr(0, 200));
      reply.code = std::stoi(line->substr(0, 3));
      reply.lines.push_back(line->size() > 4 ? line->substr(4) : "");
      if (line->size() == 3 || (*line)[3] == ' ') return reply;
      // input_ limits the length of a line but not their number, so this count stops a reply that
      // never ends.
      if (reply.lines.size() > 1000) return fail("the server's reply has too many lines");
    }
  }

  std::expected<Reply, Failure> expect(std::expected<Reply, Failure> reply, int code,
                                       std::string_view what) {
    if (!reply) return reply;
    // Any positive completion counts where 250 is asked for (251, 252).
    bool ok = code == 250 ? reply->code / 100 == 2 : reply->code == code;
    if (!ok) return fail(fmt::format("{} refused: {}", what, reply->text()));
    return reply;
  }

  // One full exchange. The line must bring its own CRLF. Errors name the step by what, so the
  // command text, which may hold credentials, is not copied into them.
  std::expected<Reply, Failure> command(std::string_view line, int code, std::string_view what) {
    if (!write(line)) return fail(describe(last_error_, fmt::format("sending {}", what)));
    return expect(read_reply(), code, what);
  }

  std::expected<Extensions, Failure> ehlo() {
    auto reply = command(fmt::format("EHLO {}\r\n", kEhloName), 250, "EHLO");
    if (!reply) return std::unexpected(reply.error());
    return parse_ehlo(*reply);
  }

  bool peer_is_loopback() {
    error_code ec;
    auto address = stream_->next_layer().remote_endpoint(ec).address();
    if (ec) return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
      address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.is_loopback();
  }

  std::expected<void, Failure> authenticate(const Extensions& ext) {
    if (!ext.auth_plain && !ext.auth_login)
      return fail("No compatible authentication mechanism was found");
    // Credentials go only over TLS, or to a server on this machine.
    if (!tls_ && !peer_is_loopback())
      return fail("refusing to send credentials over an unencrypted connection to " +
                  transport_.host);
    // PLAIN is preferred when both are offered, as it needs one exchange instead of three.
    if (ext.auth_plain) {
      // The token is an empty authorization identity, the user name and the password, with a NUL
      // before each of the last two.
      std::string token = std::string(1, '\0') + transport_.username + '\0' + transport_.password;
      auto r = command("AUTH PLAIN " + core::base64_encode(token) + "\r\n", 235, "authentication");
      std::fill(token.begin(), token.end(), '\0');
      if (!r) return std::unexpected(r.error());
      return {};
    }
    // LOGIN sends the user name and the password as separate Base64 lines; 334 asks for the next
    // one and 235 ends the exchange.
    if (auto r = command("AUTH LOGIN\r\n", 334, "authentication"); !r)
      return std::unexpected(r.error());
    if (auto r = command(core::base64_encode(transport_.username) + "\r\n", 334,
                         "authentication");
        !r)
      return std::unexpected(r.error());
    if (auto r = command(core::base64_encode(transport_.password) + "\r\n", 235,
                         "authentication");
        !r)
      return std::unexpected(r.error());
    return {};
  }

  // Doubles a dot at the start of a line, so that no line of the text can pass for the lone dot
  // that ends DATA. "a\r\n.b" becomes "a\r\n..b\r\n.\r\n". A final CRLF is added only when
  // missing, as the lone dot needs a line of its own.
  static std::string dot_stuffed(std::string_view message) {
    std::string out;
    out.reserve(message.size() + 16);
    bool line_start = true;
    for (char c : message) {
      if (line_start && c == '.') out += '.';
      out += c;
      line_start = c == '\n';
    }
    if (!out.ends_with("\r\n")) out += "\r\n";
    out += ".\r\n";
    return out;
  }

  const Transport& transport_;
  const TransportOptions& options_;
  asio::io_context io_;
  asio::ssl::context tls_context_;
  // Declared after io_ and tls_context_, so that it is destroyed before them.
  std::optional<asio::ssl::stream<tcp::socket>> stream_;
  asio::streambuf input_{kMaxReplyBytes};
  bool tls_ = false;
  error_code last_error_;
};

}  // namespace

std::expected<void, TransportError> deliver(const Transport& transport,
                                            const TransportOptions& options,
                                            std::string_view envelope_from,
                                            std::string_view envelope_to,
                                            std::string_view message) {
  Session session(transport, options);
  // Without TLS the host need not be a valid server name, so the check is skipped.
  if (transport.security != Security::None) {
    if (auto error = session.prepare_tls()) return std::unexpected(TransportError{true, *error});
  }
  auto result = session.run(envelope_from, envelope_to, message);
  session.close();
  // The false flag marks a failure met during the dialogue, as opposed to one in the TLS
  // preparation.
  if (!result) return std::unexpected(TransportError{false, std::move(result.error().description)});
  return {};
}

}  // namespace korvanta::smtp
