/*
 * Drives HttpClient against a small server on loopback and checks the URL, address and encoding
 * helpers directly. Each network test starts a TinyServer with a fixed reply, builds options
 * through with(), sends a request to the server's port and looks at the answer or the error kind.
 * The expected results assume no http_proxy or all_proxy in the environment, because a proxy would
 * redirect the requests and turn the address check off.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace korvanta::net {
namespace {

// A one-connection-at-a-time HTTP/1.0 server on loopback that answers every request with the
// given bytes after reading its head (or never answers, with an empty reply).
class TinyServer {
 public:
  explicit TinyServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays zero, so the system picks a free one and tests do not collide; getsockname
    // then reads which one it was.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Listening starts before the thread does, so a client that connects before the first accept
    // is queued and not turned away.
    listen(fd_, 8);
    thread_ = std::thread([this] {
      while (!stop_) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string head;
        char buf[4096];
        // A read may deliver only part of the head, so it collects until the blank line. Body
        // bytes that arrive along with the head end up in the same string.
        while (head.find("\r\n\r\n") == std::string::npos) {
          auto n = read(c, buf, sizeof buf);
          if (n <= 0) break;
          head.append(buf, static_cast<std::size_t>(n));
        }
        last_request_ = head;
        if (!reply_.empty()) {
          std::size_t off = 0;
          while (off < reply_.size()) {
            auto n = write(c, reply_.data() + off, reply_.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
          }
          // The replies carry no Content-Length, so closing the connection is what tells the
          // client that the body is complete.
          close(c);
        } else {
          held_ = c;  // keeps the connection open without answering
        }
      }
    });
  }
  ~TinyServer() {
    stop_ = true;
    // Wakes the thread if it is blocked in accept, which then fails and ends the loop; without
    // that, join would wait forever. The held connection is closed after join because the thread
    // writes held_.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    if (held_ >= 0) close(held_);
  }
  int port() const { return port_; }
  std::string last_request() const { return last_request_; }

 private:
  std::string reply_;
  int fd_ = -1, port_ = 0, held_ = -1;
  std::atomic<bool> stop_{false};
  std::string last_request_;
  std::thread thread_;
};

// Starts from the default options and lets the callback change just the fields that matter to a
// test.
template <class F>
ClientOptions with(F set) {
  ClientOptions o;
  set(o);
  return o;
}

std::string ok(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nX-Test: yes\r\n\r\n" + body;
}

TEST(HttpClient, SendsAndReadsAnswerWithHeaders) {
  TinyServer server(ok("hello"));
  HttpClient client(with([&](auto& o) { o.base_url = "http://127.0.0.1:" + std::to_string(server.port()); }));
  auto r = client.send({"POST", "/path?x=1", {{"Content-Type", "application/x-www-form-urlencoded"}},
                        form_encode({{"a b", "c&d"}})});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->header("x-test").value_or(""), "yes");
  // curl asks in HTTP/1.1 although the server answers in 1.0. The path shows that base_url and the
  // relative URL were joined with the query intact.
  EXPECT_NE(server.last_request().find("POST /path?x=1 HTTP/1.1"), std::string::npos);
}

// The server announces no length, so the limit is hit while on_body counts the arriving bytes.
TEST(HttpClient, CapsTheResponseSize) {
  TinyServer server(ok(std::string(5000, 'x')));
  HttpClient client(with([](auto& o) { o.max_response_bytes = 1000; }));
  auto r = client.get("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, NetError::Kind::TooLarge);
}

// The empty reply makes the server accept and then stay silent. The connection succeeds, so it is
// the total limit of 300 ms that ends the wait.
TEST(HttpClient, GivesUpAfterTheTimeLimit) {
  TinyServer server("");
  HttpClient client(with([](auto& o) { o.total_timeout = std::chrono::milliseconds(300); }));
  auto r = client.get("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, NetError::Kind::Timeout);
}

TEST(HttpClient, PublicOnlyRefusesInternalTargetsUnlessPinnedByTheTestHook) {
  TinyServer server(ok("pinned"));
  const auto port = server.port();
  HttpClient strict(with([](auto& o) { o.address_policy = AddressPolicy::PublicOnly; }));
  auto refused = strict.get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, NetError::Kind::Refused);

  // A public-looking name that resolves inward is refused the same way.
  auto by_name = strict.get("http://localhost:" + std::to_string(port) + "/");
  ASSERT_FALSE(by_name);
  EXPECT_EQ(by_name.error().kind, NetError::Kind::Refused);

  HttpClient pinned(with([&](auto& o) {
    // The pin carries the server's actual port, because a pin for another port would not lift the
    // address check.
    o.resolve = {{"idp.example", port, "127.0.0.1"}};
    o.address_policy = AddressPolicy::PublicOnly;
  }));
  auto ok_pinned = pinned.get("http://idp.example:" + std::to_string(port) + "/");
  ASSERT_TRUE(ok_pinned) << ok_pinned.error().message;
  EXPECT_EQ(ok_pinned->body, "pinned");
}

TEST(HttpClient, RefusesOtherSchemes) {
  HttpClient client;
  auto r = client.get("file:///etc/passwd");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, NetError::Kind::InvalidUrl);
}

TEST(Addresses, InternalTargets) {
  struct Case {
    const char* ip;
    bool internal;
  };
  for (auto [ip, internal] : std::initializer_list<Case>{
           {"127.0.0.1", true}, {"10.1.2.3", true}, {"172.16.0.1", true}, {"172.31.9.9", true},
           {"172.32.0.1", false}, {"192.168.1.1", true}, {"169.254.169.254", true},
           {"0.0.0.0", true}, {"100.64.0.1", true}, {"8.8.8.8", false}, {"::1", true},
           {"::", true}, {"fe80::1", true}, {"fd00::1", true}, {"::ffff:127.0.0.1", true},
           {"::ffff:8.8.8.8", false}, {"2001:db8::1", false}, {"not-an-ip", true}})
    EXPECT_EQ(is_internal_address(ip), internal) << ip;
}

TEST(Urls, ParsesAndRefuses) {
  auto u = parse_url("HTTPS://Idp.Example.COM:8443/realms/a?x=1");
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "idp.example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/realms/a");
  // The refused inputs lack a scheme, lack a host, and contain a space, in that order.
  EXPECT_FALSE(parse_url("/api/v1/oauth/callback"));
  EXPECT_FALSE(parse_url("https://"));
  EXPECT_FALSE(parse_url("https://a b/"));
}

TEST(Forms, PercentEncodesNamesAndValues) {
  EXPECT_EQ(form_encode({{"grant_type", "authorization_code"}, {"redirect_uri", "http://h/a b?c=d&e"}}),
            "grant_type=authorization_code&redirect_uri=http%3A%2F%2Fh%2Fa%20b%3Fc%3Dd%26e");
}

}  // namespace
}  // namespace korvanta::net
