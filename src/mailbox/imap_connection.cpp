/*
 * Carries the bytes of one mail session over TLS on a non-blocking socket. connect_tcp must
 * succeed first, since handshake ties OpenSSL to the descriptor it leaves in fd_; write_all and
 * read_some then work on the SSL object that handshake built. Each OpenSSL call is tried at once,
 * and when it cannot go on, the code sleeps in poll_until for the direction OpenSSL names and
 * tries again until the caller's deadline. Failures come back as text, and timed_out_ separately
 * records that a deadline ran out.
 */
#include "mailbox/imap_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "mailbox/server_silence.h"

namespace korvanta::mailbox::imap_wire {

namespace {

// Takes the oldest queued error and drops the rest. The queue can be empty, for instance when the
// peer just closes, hence the fixed text for 0.
std::string openssl_error_text() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "handshake failed";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// The connection's socket as OpenSSL's own socket BIO, except that its writes never raise
// SIGPIPE: OpenSSL writes to the socket inside SSL_read too (an alert, a reply to the server),
// and a mail server that has closed its end would otherwise end the whole process.
int write_without_sigpipe(BIO* bio, const char* data, int length) {
  int fd = -1;
  BIO_get_fd(bio, &fd);
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(fd, data, static_cast<std::size_t>(std::max(length, 0)), MSG_NOSIGNAL);
  // The retry flag is what makes SSL_get_error answer SSL_ERROR_WANT_WRITE; without it a full send
  // buffer would pass for a lost connection.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

// Built once, on first use, and shared by all connections for the life of the process. Only the
// write differs from OpenSSL's socket BIO. Null when the method could not be allocated, which
// handshake checks.
const BIO_METHOD* socket_without_sigpipe() {
  static BIO_METHOD* method = [] {
    const BIO_METHOD* socket = BIO_s_socket();
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
    if (!m) return m;
    BIO_meth_set_write(m, write_without_sigpipe);
    BIO_meth_set_read(m, BIO_meth_get_read(socket));
    BIO_meth_set_puts(m, BIO_meth_get_puts(socket));
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(socket));
    BIO_meth_set_create(m, BIO_meth_get_create(socket));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(socket));
    return m;
  }();
  return method;
}

int ms_until(Clock::time_point t) {
  // Rounded up: a wait cut short of its end by rounding would only spin.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  // poll takes a negative timeout as "wait forever", so a time already past must become 0; the
  // upper bound keeps the value within an int.
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

// Waits for `events` on `fd` until the deadline: above 0 when ready, 0 when the deadline
// passed, below 0 on an error (errno tells). A watched thread's watch hears once the wait has
// gone quiet, or its command has run too long; it is told once for the whole poll.
int poll_until(int fd, short events, Clock::time_point deadline) {
  SilenceWatch* watch = silence_watch();
  if (watch && watch->told()) watch = nullptr;
  // Fixed once per call, so that an interrupted poll does not push the moment back.
  const Clock::time_point slow_at = watch ? watch->slow_at(Clock::now()) : Clock::time_point::max();
  pollfd p{fd, events, 0};
  int rc = 0;
  while (true) {
    const auto now = Clock::now();
    if (now >= deadline) {
      rc = 0;
      break;
    }
    if (watch && now >= slow_at) {
      watch->tell();
      watch = nullptr;
    }
    // With the deadline 60 s away and slow_at 10 s away, the first poll ends after 10 s with 0,
    // the loop tells the watch, and the next poll runs for the remaining 50 s.
    rc = ::poll(&p, 1, ms_until(watch ? std::min(deadline, slow_at) : deadline));
    if (rc > 0 || (rc < 0 && errno != EINTR)) break;
  }
  return rc;
}

}  // namespace

// Freeing the SSL also frees its BIO, which was set not to close the socket, so the descriptor is
// closed here, once. After a partial opening some of the three are still unset.
TlsConnection::~TlsConnection() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> TlsConnection::connect_tcp(const std::string& host,
                                                     std::uint16_t port,
                                                     Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    if (found) ::freeaddrinfo(found);
    return std::string("could not resolve to any address");
  }
  std::string last = "could not resolve to any address";
  // Addresses are tried in the resolver's order under one common deadline; the first to connect is
  // kept, and otherwise the last failure is reported.
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      a->ai_protocol);
    if (fd < 0) {
      last = std::strerror(errno);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      last = std::strerror(errno);
      ::close(fd);
      continue;
    }
    // A non-blocking connect turns writable when it ends, whether it succeeded or not; SO_ERROR
    // tells which.
    const int ready = poll_until(fd, POLLOUT, deadline);
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (ready <= 0) {
      timed_out_ |= ready == 0;
      last = ready == 0 ? "connection timed out" : std::strerror(errno);
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 || so_error != 0) {
      last = std::strerror(so_error ? so_error : errno);
    } else {
      fd_ = fd;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) return last;
  return std::nullopt;
}

std::optional<std::string> TlsConnection::handshake(const std::string& host, Clock::time_point deadline) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) return openssl_error_text();
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  // With no callback set, a certificate that fails verification ends the handshake.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx_) != 1) return openssl_error_text();
  ssl_ = SSL_new(ctx_);
  if (!ssl_) return openssl_error_text();
  const BIO_METHOD* method = socket_without_sigpipe();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return openssl_error_text();
  BIO_set_fd(bio, fd_, BIO_NOCLOSE);
  SSL_set_bio(ssl_, bio, bio);  // the SSL owns it from here
  SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  in6_addr addr6;
  in_addr addr4;
  // An IP literal is matched against the certificate's IP addresses and sent without SNI, which
  // carries DNS names only.
  const bool literal_ip = ::inet_pton(AF_INET, host.c_str(), &addr4) == 1 ||
                          ::inet_pton(AF_INET6, host.c_str(), &addr6) == 1;
  const bool named =
      literal_ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1
                 : SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1 &&
                       SSL_set1_host(ssl_, host.c_str()) == 1;
  if (!named) return std::string("cannot verify the host name ") + host;
  while (true) {
    // SSL_get_error also looks at this thread's error queue, so a stale entry could turn a plain
    // "want read" into a failure.
    ERR_clear_error();
    const int rc = SSL_connect(ssl_);
    if (rc == 1) return std::nullopt;
    const int why = SSL_get_error(ssl_, rc);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
      if (!wait(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
        return std::string("handshake timed out");
      continue;
    }
    const long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK)
      return fmt::format("certificate verify failed: {}",
                         X509_verify_cert_error_string(verify));
    return openssl_error_text();
  }
}

std::optional<std::string> TlsConnection::write_all(std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ERR_clear_error();
    // After a wait the same pointer and length are passed again, as OpenSSL requires of a repeated
    // write. The cap of 1 MiB keeps the length within an int.
    const int n = SSL_write(ssl_, data.data(), static_cast<int>(std::min<std::size_t>(
                                                   data.size(), 1 << 20)));
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int why = SSL_get_error(ssl_, n);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
      if (!wait(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
        return std::string("timed out writing to the server");
      continue;
    }
    return std::string("connection lost while writing");
  }
  return std::nullopt;
}

std::optional<std::string> TlsConnection::read_some(std::string& buffer, Clock::time_point deadline) {
  char chunk[64 * 1024];
  while (true) {
    ERR_clear_error();
    // Read before waiting: OpenSSL may already hold decrypted bytes, and poll would not see them
    // on the socket. One successful read is enough to return, and a failure leaves the buffer as
    // it was.
    const int n = SSL_read(ssl_, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      return std::nullopt;
    }
    const int why = SSL_get_error(ssl_, n);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
      if (!wait(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
        return std::string("timed out waiting for the server");
      continue;
    }
    return std::string("connection closed by the server");
  }
}

// Only a passed deadline sets timed_out_, not a poll error; ImapSession copies the flag into its
// MailboxError.
bool TlsConnection::wait(short events, Clock::time_point deadline) {
  const int rc = poll_until(fd_, events, deadline);
  if (rc == 0) timed_out_ = true;
  return rc > 0;
}

}  // namespace korvanta::mailbox::imap_wire
