// Reading requests off a connection: the wait for the next one, the header block and the body
// under one deadline each, the body kept in memory or in a spool file, and the bytes that are
// dropped when the connection closes before the client has finished sending.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "http/server_connection.h"

namespace korvanta::http::detail {

namespace {

// A body read in full (or refused) on the I/O side before the request went to a worker.
class ReadBody final : public BodySource {
 public:
  explicit ReadBody(std::expected<std::string, BodyError> bytes) : bytes_(std::move(bytes)) {}
  std::expected<void, BodyError> read(std::size_t limit, std::string& out) override {
    if (!bytes_) return std::unexpected(bytes_.error());
    // A reader may hold the body to a lower limit than the route's (JSON bodies).
    if (bytes_->size() > limit) return std::unexpected(BodyError::TooLarge);
    out = std::move(*bytes_);
    bytes_ = std::unexpected(BodyError::Unreadable);  // handed out once
    return {};
  }

 private:
  std::expected<std::string, BodyError> bytes_;
};

// A body kept in a file while it arrived (routes that take whole files): an unlinked file that
// only this descriptor reaches, mapped read-only when a handler asks for the bytes, so that the
// bytes stay in the page cache rather than on the heap.
class SpooledBody final : public BodySource {
 public:
  SpooledBody(int fd, std::size_t size) : fd_(fd), size_(size) {}
  ~SpooledBody() override {
    if (map_ && map_ != MAP_FAILED) ::munmap(map_, size_);
    ::close(fd_);
  }
  std::expected<void, BodyError> read(std::size_t limit, std::string& out) override {
    auto v = *view(limit);
    if (!v) return std::unexpected(v.error());
    out.assign(*v);
    return {};
  }
  std::optional<std::expected<std::string_view, BodyError>> view(std::size_t limit) override {
    if (size_ > limit) return std::unexpected(BodyError::TooLarge);
    if (size_ == 0) return std::string_view();
    if (!map_) {
      map_ = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
      if (map_ != MAP_FAILED) ::madvise(map_, size_, MADV_SEQUENTIAL);
    }
    if (map_ == MAP_FAILED) return std::unexpected(BodyError::Unreadable);
    return std::string_view(static_cast<const char*>(map_), size_);
  }

 private:
  int fd_;
  std::size_t size_;
  void* map_ = nullptr;
};

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

Deadline::Deadline(tcp::socket& socket)
    : timer_(socket.get_executor()), state_(std::make_shared<State>()) {
  state_->socket = &socket;
  state_->timer = &timer_;
}

Deadline::~Deadline() {
  // A wake-up already on its way finds the connection gone.
  state_->socket = nullptr;
  state_->timer = nullptr;
}

void Deadline::arm(std::chrono::steady_clock::duration within) {
  auto& s = *state_;
  s.fired = false;
  s.due = Clock::now() + within;
  if (!s.waiting || s.due < s.wakes) sleep_until(state_, s.due);
}

void Deadline::sleep_until(const std::shared_ptr<State>& state, Clock::time_point t) {
  const auto gen = ++state->gen;
  state->waiting = true;
  state->wakes = t;
  state->timer->expires_at(t);  // a wait still pending ends as replaced
  state->timer->async_wait([state, gen](const error_code& ec) { wake(state, gen, ec); });
}

void Deadline::wake(const std::shared_ptr<State>& state, std::uint64_t gen, const error_code& ec) {
  if (ec || state->gen != gen || !state->socket) return;
  state->waiting = false;
  if (state->due == Clock::time_point::max()) return;  // disarmed: the next arm sets the timer
  if (state->due > Clock::now()) {
    sleep_until(state, state->due);
    return;
  }
  state->fired = true;
  state->due = Clock::time_point::max();
  error_code ignored;
  state->socket->cancel(ignored);
}

std::shared_ptr<BodySource> body_in_memory(std::expected<std::string, BodyError> bytes) {
  return std::make_shared<ReadBody>(std::move(bytes));
}

std::shared_ptr<BodySource> body_in_file(int fd, std::size_t size) {
  return std::make_shared<SpooledBody>(fd, size);
}

int open_spool_file(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string tmpl = directory + "/.upload-XXXXXX";
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(tmpl.c_str());
  return fd;
}

awaitable<error_code> await_next_request(Connection& c, std::chrono::seconds idle_timeout) {
  c.deadline.arm(idle_timeout);
  auto [ec, n] = co_await c.socket.async_read_some(c.buffer.prepare(16384), as_tuple_awaitable);
  c.deadline.disarm();
  if (!ec) c.buffer.commit(n);
  co_return ec;
}

awaitable<error_code> read_header(Connection& c, Parser& parser) {
  auto [ec, n] = co_await bhttp::async_read_header(c.socket, c.buffer, parser, as_tuple_awaitable);
  co_return ec;
}

awaitable<BodyRead> read_body(Connection& c, Parser& parser, std::size_t limit, std::string& out,
                              int spool_fd, std::size_t& total) {
  if (auto cl = parser.content_length(); cl && spool_fd < 0)
    out.reserve(static_cast<std::size_t>(*cl));
  auto chunk = std::make_unique<char[]>(16384);
  while (!parser.is_done()) {
    parser.get().body().data = chunk.get();
    parser.get().body().size = 16384;
    auto [ec, n] = co_await bhttp::async_read(c.socket, c.buffer, parser, as_tuple_awaitable);
    if (ec == bhttp::error::need_buffer) ec = {};
    const std::size_t got = 16384 - parser.get().body().size;
    if (total + got > limit) co_return BodyRead::TooLarge;
    if (spool_fd >= 0) {
      if (!write_all(spool_fd, chunk.get(), got)) co_return BodyRead::SpoolFailed;
    } else {
      out.append(chunk.get(), got);
    }
    total += got;
    if (ec) {
      if (c.deadline.expired()) co_return BodyRead::TimedOut;
      // The parser's own faults (a bad chunk) are the client's; an ended or failed socket
      // leaves nobody to answer.
      const auto& http_errors = bhttp::make_error_code(bhttp::error::bad_chunk).category();
      const bool parse_fault = ec.category() == http_errors && ec != bhttp::error::end_of_stream &&
                               ec != bhttp::error::partial_message;
      co_return parse_fault ? BodyRead::Malformed : BodyRead::Lost;
    }
  }
  co_return BodyRead::Complete;
}

bool drain_arrived(Connection& c, Parser& parser, std::size_t limit) {
  constexpr std::size_t kChunk = 16384;
  auto chunk = std::make_unique<char[]>(kChunk);
  std::size_t total = 0;
  error_code ec;
  while (!parser.is_done() && total <= limit) {
    parser.get().body().data = chunk.get();
    parser.get().body().size = kChunk;
    std::size_t used = c.buffer.size() ? parser.put(c.buffer.data(), ec) : 0;
    if (ec == bhttp::error::need_buffer || ec == bhttp::error::need_more) ec = {};
    if (ec) return false;
    c.buffer.consume(used);
    const std::size_t got = kChunk - parser.get().body().size;
    total += got;
    if (used == 0 && got == 0) {
      // Nothing more to take from the buffer: add what the socket already holds, if anything.
      const std::size_t ready = c.socket.available(ec);
      if (ec || ready == 0 || c.buffer.size() >= 64 * 1024) return false;
      auto space = c.buffer.prepare(std::min<std::size_t>(ready, 64 * 1024));
      const std::size_t n = c.socket.read_some(space, ec);
      if (ec) return false;
      c.buffer.commit(n);
    }
  }
  return parser.is_done();
}

awaitable<void> linger(Connection& c) {
  // Closing with request bytes unread would reset the connection before the client has read
  // our answer: read what it still sends, for a moment.
  auto sink = std::make_unique<char[]>(16384);
  std::size_t total = 0;
  c.deadline.arm(std::chrono::seconds(2));
  while (total < 16 * 1024 * 1024) {
    auto [ec, n] =
        co_await c.socket.async_read_some(asio::buffer(sink.get(), 16384), as_tuple_awaitable);
    if (ec) break;
    total += n;
  }
  c.deadline.disarm();
}

}  // namespace korvanta::http::detail
