#pragma once
// A minimal HTTP/1.1 client over a raw socket, so tests see exactly what the server sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvanta::testing {

struct RawResponse {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string head;  // the status line and header lines as received
  bool has(const std::string& name) const { return headers.count(name) > 0; }
  std::string get(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("connect failed");
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { ::close(fd_); }
  // How long a read waits for the server before it gives up (10 s unless set).
  void set_receive_timeout(std::chrono::milliseconds wait) {
    timeval tv{static_cast<time_t>(wait.count() / 1000),
               static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  RawClient(const RawClient&) = delete;

  void send(const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      auto n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      off += static_cast<std::size_t>(n);
    }
  }

  // Reads one response; head: the request was HEAD (no body follows whatever the length).
  RawResponse read(bool head = false) {
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) throw std::runtime_error("connection closed before a response");
    std::string head_text = buf_.substr(0, end);
    buf_.erase(0, end + 4);
    RawResponse r;
    r.status = std::stoi(head_text.substr(9, 3));
    r.head = head_text;
    std::size_t pos = head_text.find("\r\n");
    while (pos != std::string::npos) {
      std::size_t next = head_text.find("\r\n", pos + 2);
      std::string line = head_text.substr(pos + 2, next == std::string::npos ? std::string::npos
                                                                            : next - pos - 2);
      auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace(name, value);
      pos = next;
    }
    if (!head && r.has("transfer-encoding") && r.get("transfer-encoding") == "chunked") {
      // A body made while it is sent: chunks up to the empty one (no trailers are sent).
      for (;;) {
        std::size_t line_end;
        while ((line_end = buf_.find("\r\n")) == std::string::npos)
          if (!fill()) throw std::runtime_error("connection closed inside a chunked body");
        const std::size_t size = std::stoul(buf_.substr(0, line_end), nullptr, 16);
        while (buf_.size() < line_end + 2 + size + 2)
          if (!fill()) throw std::runtime_error("connection closed inside a chunked body");
        r.body.append(buf_, line_end + 2, size);
        buf_.erase(0, line_end + 2 + size + 2);
        if (size == 0) return r;
      }
    }
    std::size_t len = r.has("content-length") ? std::stoul(r.get("content-length")) : 0;
    if (head || r.status == 204 || r.status == 304) len = 0;
    while (buf_.size() < len)
      if (!fill()) throw std::runtime_error("connection closed inside a body");
    r.body = buf_.substr(0, len);
    buf_.erase(0, len);
    return r;
  }

  RawResponse request(const std::string& bytes, bool head = false) {
    send(bytes);
    return read(head);
  }

  // Everything the server sends until it closes the connection, unparsed.
  std::string read_to_close() {
    while (fill()) {
    }
    return std::exchange(buf_, std::string());
  }

  // True when the server has closed the connection (after what was already received).
  bool closed_by_server() {
    if (!buf_.empty()) return false;
    return !fill();
  }

 private:
  bool fill() {
    char tmp[65536];
    auto n = ::recv(fd_, tmp, sizeof tmp, 0);
    // A signal (a child process of the server under test ending) is no end of the answer.
    while (n < 0 && errno == EINTR) n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string buf_;
};

}  // namespace korvanta::testing
