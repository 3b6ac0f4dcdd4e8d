#include "http/server.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include "core/log.h"

namespace korvanta::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
constexpr auto as_tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

namespace {

std::string http_date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

using Parser = bhttp::request_parser<bhttp::buffer_body>;

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "scheme://..." with a scheme of letters, digits, "+", "-" and "." that begins with a letter.
bool absolute_form(std::string_view t) {
  auto colon = t.find("://");
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(t[0])))
    return false;
  for (char c : t.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// "host:port" as CONNECT names its tunnel's end.
bool authority_form(std::string_view t) {
  auto colon = t.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == t.size()) return false;
  for (char c : t.substr(colon + 1))
    if (c < '0' || c > '9') return false;
  return t.find_first_of("/?#@") == std::string_view::npos;
}

// The status that refuses a request whose framing or target an intermediary could read
// differently from us (so that no second request can hide in this one's body), or 0.
int framing_fault(const bhttp::request_parser<bhttp::buffer_body>::value_type& msg) {
  std::vector<std::string_view> codings;
  bool has_te = false;
  for (const auto& f : msg) {
    if (f.name() != bhttp::field::transfer_encoding) continue;
    has_te = true;
    std::string_view v = f.value();
    while (true) {
      auto comma = v.find(',');
      auto item = trim_ows(v.substr(0, comma));
      if (!item.empty()) codings.push_back(item);
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  if (has_te) {
    // Only "chunked", applied once and last, tells where the body ends; a length beside it is
    // the classic disagreement between two readers of the same bytes.
    if (codings.empty() || !beast::iequals(codings.back(), "chunked")) return 400;
    if (msg.count(bhttp::field::content_length) > 0) return 400;
    for (std::size_t i = 0; i + 1 < codings.size(); ++i)
      if (beast::iequals(codings[i], "chunked")) return 400;
    if (codings.size() > 1) return 501;  // a coding under the chunks that we cannot undo
  }
  if (msg.version() >= 11 && msg.count(bhttp::field::host) != 1) return 400;
  std::string_view target = msg.target();
  const bool ok = target.starts_with('/') || absolute_form(target) ||
                  (target == "*" && msg.method() == bhttp::verb::options) ||
                  (msg.method() == bhttp::verb::connect && authority_form(target));
  return ok ? 0 : 400;
}

// A refusal written before the request was read to its end; the connection closes after it.
bhttp::response<bhttp::string_body> early_refusal(int status) {
  bhttp::response<bhttp::string_body> bad{static_cast<bhttp::status>(status), 11};
  bad.body() = std::string(reason_phrase(status));
  bad.insert("content-type", "text/plain; charset=utf-8");
  bad.insert("connection", "close");
  bad.insert("content-length", std::to_string(bad.body().size()));
  return bad;
}

// Cancels the connection's pending reads when a deadline passes; the read then ends with
// operation_aborted and expired() tells why. Unlike the stream's own time limit it leaves the
// socket open, so that the refusal can still be written.
class Deadline {
 public:
  explicit Deadline(beast::tcp_stream& stream)
      : stream_(stream), timer_(stream.get_executor()), state_(std::make_shared<State>()) {}
  ~Deadline() { disarm(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  void arm(std::chrono::steady_clock::duration within) {
    const auto gen = ++state_->gen;
    state_->fired = false;
    timer_.expires_after(within);
    // The handler runs on the connection's strand; a wait that was replaced or disarmed in the
    // meantime (its generation is gone) leaves the socket alone.
    timer_.async_wait([state = state_, gen, stream = &stream_](boost::system::error_code ec) {
      if (ec || state->gen != gen) return;
      state->fired = true;
      boost::system::error_code ignored;
      stream->socket().cancel(ignored);
    });
  }
  void disarm() {
    ++state_->gen;
    timer_.cancel();
  }
  bool expired() const { return state_->fired; }

 private:
  struct State {
    std::uint64_t gen = 0;
    bool fired = false;
  };
  beast::tcp_stream& stream_;
  asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

// A connection that waits for its next request: the one waiting longest is closed first when
// the connection limit is reached.
struct IdleConnection {
  beast::tcp_stream* stream = nullptr;  // touched on the connection's strand, while waiting
  bool waiting = false;                 // read and written on the strand only
  bool evicted = false;                 // under Server::Impl::idle_mutex
};

}  // namespace

struct Server::Impl {
  App app;
  ServerOptions opt;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::optional<asio::thread_pool> pool;
  std::vector<std::thread> threads;
  std::atomic<bool> stopping{false};
  // Requests from their parsed header to their written answer.
  std::atomic<std::size_t> active_requests{0};
  bool started = false, stopped = false;
  std::mutex stop_mutex;
  std::shared_ptr<spdlog::logger> log = core::logger("korvanta::http::server");

  Impl(App a, ServerOptions o) : app(std::move(a)), opt(o) {}

  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> evicting{0};  // idle connections told to close, not yet gone
  std::mutex idle_mutex;
  std::list<std::shared_ptr<IdleConnection>> idle;  // oldest first

  std::size_t connection_limit() const;
  void evict_longest_idle();
  awaitable<void> accept_loop();
  // True when the connection was closed to make room for a new one.
  awaitable<bool> session(tcp::socket sock);
  awaitable<bool> send_file(beast::tcp_stream& stream, const FileBody& file);
  awaitable<bool> send_stream(beast::tcp_stream& stream, BodyStream& body, bool chunked);
};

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

// A file in the directory that has no name: it goes with its last descriptor.
int open_spool_file(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string tmpl = directory + "/.upload-XXXXXX";
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(tmpl.c_str());
  return fd;
}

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

// How reading a body on the connection ended.
enum class BodyRead { Complete, TooLarge, Malformed, TimedOut, Lost, SpoolFailed };

// Reads the rest of the body into out (or, with a spool file, into that file) up to limit, the
// whole of it before the deadline; `total` counts the bytes taken.
awaitable<BodyRead> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer, Parser& parser,
                              Deadline& deadline, std::size_t limit, std::string& out,
                              int spool_fd, std::size_t& total) {
  if (auto cl = parser.content_length(); cl && spool_fd < 0)
    out.reserve(static_cast<std::size_t>(*cl));
  auto chunk = std::make_unique<char[]>(16384);
  while (!parser.is_done()) {
    parser.get().body().data = chunk.get();
    parser.get().body().size = 16384;
    auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, as_tuple_awaitable);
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
      if (deadline.expired()) co_return BodyRead::TimedOut;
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

// Discards as much of the rest of the body as has already arrived, without waiting for more;
// true when the request then ends here (so the connection can serve the next one).
bool drain_arrived(beast::tcp_stream& stream, beast::flat_buffer& buffer, Parser& parser,
                   std::size_t limit) {
  constexpr std::size_t kChunk = 16384;
  auto chunk = std::make_unique<char[]>(kChunk);
  std::size_t total = 0;
  boost::system::error_code ec;
  while (!parser.is_done() && total <= limit) {
    parser.get().body().data = chunk.get();
    parser.get().body().size = kChunk;
    std::size_t used = buffer.size() ? parser.put(buffer.data(), ec) : 0;
    if (ec == bhttp::error::need_buffer || ec == bhttp::error::need_more) ec = {};
    if (ec) return false;
    buffer.consume(used);
    const std::size_t got = kChunk - parser.get().body().size;
    total += got;
    if (used == 0 && got == 0) {
      // Nothing more to take from the buffer: add what the socket already holds, if anything.
      const std::size_t ready = stream.socket().available(ec);
      if (ec || ready == 0 || buffer.size() >= 64 * 1024) return false;
      auto space = buffer.prepare(std::min<std::size_t>(ready, 64 * 1024));
      const std::size_t n = stream.socket().read_some(space, ec);
      if (ec) return false;
      buffer.commit(n);
    }
  }
  return parser.is_done();
}

Response call_app(Server::Impl& s, Request& req) {
  try {
    return s.app.handle(req);
  } catch (const std::exception& e) {
    s.log->error("handler failed for {} {}: {}", req.method(), std::string(req.path()), e.what());
  } catch (...) {
    s.log->error("handler failed for {} {}", req.method(), std::string(req.path()));
  }
  return Response(500);
}

bool no_body_status(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

}  // namespace

std::size_t Server::Impl::connection_limit() const {
  if (opt.max_connections) return opt.max_connections;
  constexpr std::size_t kDefault = 10'000, kReserve = 128;
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kDefault;
  // Each connection may hold a file it is sending besides its socket.
  const auto room = static_cast<std::size_t>(rl.rlim_cur);
  return std::clamp<std::size_t>(room > kReserve ? (room - kReserve) / 2 : 1, 1, kDefault);
}

// Writes a file body in bounded chunks, each read from disk just before it is sent; false when
// the connection failed or the file ended early (the answer is then cut short).
awaitable<bool> Server::Impl::send_file(beast::tcp_stream& stream, const FileBody& file) {
  constexpr std::size_t kChunk = 64 * 1024;
  auto chunk = std::make_unique<char[]>(kChunk);
  for (std::uint64_t off = 0; off < file.size();) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file.size() - off));
    const ssize_t n = ::pread(file.fd(), chunk.get(), want, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) co_return false;
    stream.expires_after(opt.write_timeout);
    auto [ec, written] = co_await asio::async_write(
        stream, asio::buffer(chunk.get(), static_cast<std::size_t>(n)), as_tuple_awaitable);
    if (ec) co_return false;
    off += written;
  }
  co_return true;
}

// Writes a streamed body piece by piece, each made on the worker pool (it may block on the
// database) just before it is sent; chunked for HTTP/1.1, raw up to the close otherwise. False
// when the connection failed or the body could not be finished: the answer then ends without
// its last chunk, so the client sees a cut transfer.
awaitable<bool> Server::Impl::send_stream(beast::tcp_stream& stream, BodyStream& body,
                                          bool chunked) {
  std::string piece;
  for (;;) {
    piece.clear();
    const BodyStream::Step step = co_await asio::co_spawn(
        pool->get_executor(),
        [&]() -> awaitable<BodyStream::Step> {
          try {
            co_return body.next(piece);
          } catch (const std::exception& ex) {
            log->error("a streamed answer failed: {}", ex.what());
            co_return BodyStream::Step::Failed;
          }
        },
        use_awaitable);
    if (step == BodyStream::Step::Failed) co_return false;
    if (!piece.empty()) {
      char size_line[24];
      const int size_length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
      const std::array<asio::const_buffer, 3> chunk{
          asio::buffer(size_line, static_cast<std::size_t>(size_length)), asio::buffer(piece),
          asio::buffer("\r\n", 2)};
      stream.expires_after(opt.write_timeout);
      auto [ec, n] = chunked ? co_await asio::async_write(stream, chunk, as_tuple_awaitable)
                             : co_await asio::async_write(stream, asio::buffer(piece),
                                                          as_tuple_awaitable);
      if (ec) co_return false;
    }
    if (step == BodyStream::Step::Done) {
      if (!chunked) co_return true;
      stream.expires_after(opt.write_timeout);
      auto [ec, n] = co_await asio::async_write(stream, asio::buffer("0\r\n\r\n", 5),
                                                as_tuple_awaitable);
      co_return !ec;
    }
  }
}

void Server::Impl::evict_longest_idle() {
  std::shared_ptr<IdleConnection> victim;
  {
    std::lock_guard lock(idle_mutex);
    if (idle.empty()) return;
    victim = std::move(idle.front());
    idle.pop_front();
    victim->evicted = true;
  }
  ++evicting;
  // The connection's own strand closes it, and only while it still waits: a connection whose
  // next request arrived meanwhile sees `evicted` and closes after reading nothing more.
  asio::post(victim->stream->get_executor(), [victim] {
    if (!victim->waiting) return;
    boost::system::error_code ec;
    victim->stream->socket().cancel(ec);
  });
}

awaitable<void> Server::Impl::accept_loop() {
  const std::size_t limit = connection_limit();
  for (;;) {
    if (connections.load() >= limit) {
      // Full: when a new connection arrives, the connection that has waited longest for its
      // next request makes room; without one, it waits in the listen backlog until one closes.
      co_await acceptor.async_wait(tcp::acceptor::wait_read, as_tuple_awaitable);
      if (stopping || !acceptor.is_open()) co_return;
      const std::size_t open = connections.load();
      if (open >= limit && open - std::min(open, evicting.load()) >= limit) evict_longest_idle();
      asio::steady_timer t(ioc, std::chrono::milliseconds(10));
      co_await t.async_wait(as_tuple_awaitable);
      if (stopping || !acceptor.is_open()) co_return;
      continue;
    }
    auto [ec, sock] = co_await acceptor.async_accept(asio::make_strand(ioc), as_tuple_awaitable);
    if (ec) {
      if (stopping || !acceptor.is_open()) co_return;
      // Out of descriptors and the like: wait a moment instead of spinning.
      asio::steady_timer t(ioc, std::chrono::milliseconds(50));
      co_await t.async_wait(as_tuple_awaitable);
      continue;
    }
    ++connections;
    auto ex = sock.get_executor();
    asio::co_spawn(ex, session(std::move(sock)), [this](std::exception_ptr, bool evicted) {
      if (evicted) --evicting;
      --connections;
    });
  }
}

awaitable<bool> Server::Impl::session(tcp::socket sock) {
  boost::system::error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
  auto remote = sock.remote_endpoint(ec);
  std::string peer_ip = ec ? std::string() : remote.address().to_string();
  std::uint16_t peer_port = ec ? 0 : remote.port();
  beast::tcp_stream stream(std::move(sock));
  beast::flat_buffer buffer;
  Deadline deadline(stream);
  bool first = true;
  bool linger = false;  // unread request bytes may still arrive when we close
  bool evicted = false;

  // Writes a refusal before the request was read to its end; the connection closes after it.
  auto refuse = [&](int status) -> awaitable<void> {
    auto bad = early_refusal(status);
    stream.expires_after(opt.write_timeout);
    co_await bhttp::async_write(stream, bad, as_tuple_awaitable);
  };

  for (;;) {
    if (!first && buffer.size() == 0) {
      // A kept connection waits for its next request; while it waits it may be closed to make
      // room for a new connection.
      auto waiting = std::make_shared<IdleConnection>();
      waiting->stream = &stream;
      waiting->waiting = true;
      {
        std::lock_guard lock(idle_mutex);
        idle.push_back(waiting);
      }
      stream.expires_after(opt.idle_timeout);
      auto [iec, n] = co_await stream.async_read_some(buffer.prepare(16384), as_tuple_awaitable);
      waiting->waiting = false;
      {
        std::lock_guard lock(idle_mutex);
        evicted = waiting->evicted;
        if (!evicted) idle.remove(waiting);
      }
      if (iec || evicted) break;
      buffer.commit(n);
    }
    first = false;
    stream.expires_never();

    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(opt.header_limit));
    parser.body_limit(boost::none);  // limits are the routes' own, enforced while reading
    // One deadline for the whole header block, however it trickles in.
    deadline.arm(opt.read_timeout);
    auto [rec, n] = co_await bhttp::async_read_header(stream, buffer, parser, as_tuple_awaitable);
    deadline.disarm();
    if (rec) {
      if (deadline.expired()) {
        // A request begun and not finished in time is refused; a connection that sent nothing
        // is only closed.
        if (buffer.size() > 0) {
          co_await refuse(408);
          linger = true;
        }
        break;
      }
      const auto& http_errors = bhttp::make_error_code(bhttp::error::bad_method).category();
      if (rec.category() == http_errors) {
        if (rec != bhttp::error::end_of_stream && rec != bhttp::error::partial_message) {
          int status = rec != bhttp::error::header_limit ? 400
                       // The request line is taken as a whole, so a header that ran over
                       // the limit before it was taken has a target that is too long.
                       : parser.get().target().empty() ? 414
                                                       : 431;
          co_await refuse(status);
          linger = true;
        }
      }
      break;
    }
    auto& msg = parser.get();
    if (int status = framing_fault(msg)) {
      co_await refuse(status);
      linger = true;
      break;
    }
    std::vector<Header> headers;
    headers.reserve(16);
    for (const auto& f : msg)
      headers.push_back({std::string(f.name_string()), std::string(f.value())});
    Request req(std::string(msg.method_string()), std::string(msg.target()), std::move(headers));
    req.set_version(msg.version());
    req.set_peer(peer_ip, peer_port);
    const bool head = msg.method() == bhttp::verb::head;
    const bool inline_answer = app.answers_inline && app.answers_inline(req);
    struct Running {
      std::atomic<std::size_t>& n;
      explicit Running(std::atomic<std::size_t>& c) : n(c) { ++n; }
      ~Running() { --n; }
    } running{active_requests};

    // The body is read here, before any worker takes the request up, so that a client that
    // sends slowly holds a connection and nothing else. Requests answered inline read none.
    std::optional<Response> refusal;
    bool expect_continue = false;
    bool invited = true;  // the client knows that we want the body
    bool malformed = false;
    if (!parser.is_done() && inline_answer) {
      req.set_body_source(std::make_shared<ReadBody>(std::unexpected(BodyError::Unreadable)));
    } else if (!parser.is_done()) {
      if (auto e = req.header("expect"); e && msg.version() >= 11 && beast::iequals(*e, "100-continue")) {
        expect_continue = true;
        invited = false;
      }
      const std::size_t limit = app.body_limit ? app.body_limit(req) : kDefaultBodyLimit;
      const auto length = parser.content_length();
      if (length && *length > limit) {
        req.set_body_source(std::make_shared<ReadBody>(std::unexpected(BodyError::TooLarge)));
      } else {
        if (expect_continue) {
          // A request that will be refused gets its refusal instead of an invitation.
          if (app.admit) {
            Request probe = req;
            refusal = co_await asio::co_spawn(
                pool->get_executor(),
                [this, &probe]() -> awaitable<std::optional<Response>> {
                  try {
                    co_return app.admit(probe);
                  } catch (const std::exception& e) {
                    log->error("admission failed for {} {}: {}", probe.method(),
                               std::string(probe.path()), e.what());
                  }
                  co_return Response(500);
                },
                use_awaitable);
          }
          if (!refusal) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            stream.expires_after(opt.write_timeout);
            auto [cec, cn] = co_await asio::async_write(
                stream, asio::buffer(kContinue, sizeof kContinue - 1), as_tuple_awaitable);
            if (cec) break;
            stream.expires_never();
            invited = true;
          }
        }
        if (!refusal) {
          std::string bytes;
          const std::string spool_dir = app.spool_directory ? app.spool_directory(req) : "";
          int spool_fd = -1;
          if (!spool_dir.empty()) spool_fd = open_spool_file(spool_dir);
          std::size_t total = 0;
          deadline.arm(opt.read_timeout);
          BodyRead outcome = !spool_dir.empty() && spool_fd < 0
                                 ? BodyRead::SpoolFailed
                                 : co_await read_body(stream, buffer, parser, deadline, limit,
                                                      bytes, spool_fd, total);
          deadline.disarm();
          if (outcome == BodyRead::SpoolFailed) {
            if (spool_fd >= 0) ::close(spool_fd);
            log->error("cannot keep the body of {} {} in {}: {}", req.method(),
                       std::string(req.path()), spool_dir, std::strerror(errno));
            co_await refuse(500);
            linger = true;
            break;
          }
          if (spool_fd >= 0 && outcome != BodyRead::Complete) ::close(spool_fd);
          if (outcome == BodyRead::TimedOut) {
            co_await refuse(408);
            linger = true;
            break;
          }
          if (outcome == BodyRead::Lost || stopping) {  // nobody left to answer
            if (spool_fd >= 0 && outcome == BodyRead::Complete) ::close(spool_fd);
            break;
          }
          malformed = outcome == BodyRead::Malformed;
          if (outcome == BodyRead::Complete && spool_fd >= 0)
            req.set_body_source(std::make_shared<SpooledBody>(spool_fd, total));
          else if (outcome == BodyRead::Complete)
            req.set_body_source(std::make_shared<ReadBody>(std::move(bytes)));
          else
            req.set_body_source(std::make_shared<ReadBody>(std::unexpected(
                malformed ? BodyError::Unreadable : BodyError::TooLarge)));
        }
      }
    }

    // A request that the app answers without blocking is answered here; the hop to the worker
    // pool and back would cost more than the answer itself.
    Response res;
    if (refusal)
      res = std::move(*refusal);
    else if (inline_answer)
      res = call_app(*this, req);
    else
      res = co_await asio::co_spawn(
          pool->get_executor(),
          [this, &req]() -> awaitable<Response> { co_return call_app(*this, req); },
          use_awaitable);

    bool keep = msg.keep_alive() && !stopping;
    if (!parser.is_done()) {
      if (malformed || !invited) {
        // A broken body cannot be skipped; a client that waits for our word before sending
        // gets the answer instead, and may send the body all the same.
        keep = false;
      } else if (keep && !drain_arrived(stream, buffer, parser, opt.drain_limit)) {
        // The answer never waits for a body nobody asked for: what has not arrived yet is not
        // awaited, and the connection closes after the answer instead.
        keep = false;
      }
      if (!keep) linger = true;
    }

    // The body goes out without a copy: a string of the response, bytes shared with the file
    // cache, or a file read in chunks after the header.
    bhttp::response<bhttp::span_body<const char>> out;
    out.version(msg.version());
    out.result(static_cast<unsigned>(res.status()));
    out.reason(reason_phrase(res.status()));
    for (const auto& h : res.headers()) {
      if (header_name_equals(h.name, "content-length") || header_name_equals(h.name, "connection") ||
          header_name_equals(h.name, "transfer-encoding"))
        continue;
      out.insert(h.name, h.value);
    }
    // Header names go out in lower case, as every header of the layers does.
    if (!res.has_header("date")) out.insert("date", http_date());
    const bool send_body = !no_body_status(res.status()) && !head;
    const auto& file = res.file_body();
    // A streamed body has no length before it is made: chunked, or up to the close for a client
    // that cannot read chunks.
    const std::shared_ptr<BodyStream> produced =
        no_body_status(res.status()) ? nullptr : res.stream_body();
    const bool chunked = produced && msg.version() >= 11;
    if (produced && !chunked) keep = false;
    if (chunked)
      out.chunked(true);
    else if (!no_body_status(res.status()) && !produced)
      out.insert("content-length", std::to_string(res.body_size()));
    if (send_body && !file && !produced) {
      const std::string& bytes = res.shared_body() ? *res.shared_body() : res.body();
      out.body() = bhttp::span_body<const char>::value_type(bytes.data(), bytes.size());
    }
    if (!keep && msg.version() >= 11) out.insert("connection", "close");
    if (keep && msg.version() < 11) out.insert("connection", "keep-alive");
    stream.expires_after(opt.write_timeout);
    if (produced) {
      bhttp::response_serializer<bhttp::span_body<const char>> head_only(out);
      auto [hec, hn] = co_await bhttp::async_write_header(stream, head_only, as_tuple_awaitable);
      if (hec) break;
      if (send_body && !co_await send_stream(stream, *produced, chunked)) break;
      if (!keep) break;
      continue;
    }
    auto [wec, wn] = co_await bhttp::async_write(stream, out, as_tuple_awaitable);
    if (wec) break;
    if (send_body && file) {
      const bool sent = co_await send_file(stream, *file);
      if (!sent) break;
    }
    if (!keep) break;
  }

  deadline.disarm();
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (linger && !stopping) {
    // Read what the client still sends for a moment, so that closing does not reset the
    // connection before the client has read our answer.
    auto sink = std::make_unique<char[]>(16384);
    std::size_t total = 0;
    stream.expires_after(std::chrono::seconds(2));
    while (total < 16 * 1024 * 1024) {
      auto [lec, ln] =
          co_await stream.async_read_some(asio::buffer(sink.get(), 16384), as_tuple_awaitable);
      if (lec) break;
      total += ln;
    }
  }
  stream.socket().close(ec);
  co_return evicted;
}

Server::Server(App app, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(app), options)) {}

Server::~Server() { stop(); }

std::expected<void, std::string> Server::bind(const std::string& ip, std::uint16_t port) {
  boost::system::error_code ec;
  auto addr = asio::ip::make_address(ip, ec);
  if (ec) return std::unexpected(ec.message());
  tcp::endpoint ep(addr, port);
  auto& a = impl_->acceptor;
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    a.close();
    return std::unexpected(ec.message());
  }
  return {};
}

std::uint16_t Server::port() const {
  boost::system::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void Server::start() {
  auto& s = *impl_;
  if (s.started) return;
  s.started = true;
  s.pool.emplace(std::max<std::size_t>(1, s.opt.worker_threads));
  asio::co_spawn(s.ioc, s.accept_loop(), asio::detached);
  for (std::size_t i = 0; i < std::max<std::size_t>(1, s.opt.io_threads); ++i)
    s.threads.emplace_back([&s] { s.ioc.run(); });
}

void Server::wait() {
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
}

bool Server::drain(std::chrono::milliseconds limit) {
  auto& s = *impl_;
  s.stopping = true;  // connections close after the answer they are working on
  asio::post(s.ioc, [&s] {
    boost::system::error_code ec;
    s.acceptor.close(ec);
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (s.active_requests.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Server::stop() {
  auto& s = *impl_;
  std::lock_guard lock(s.stop_mutex);
  if (s.stopped) return;
  s.stopped = true;
  s.stopping = true;
  asio::post(s.ioc, [&s] {
    boost::system::error_code ec;
    s.acceptor.close(ec);
  });
  // Handlers still running finish first (a body read in progress gives up), then the I/O side.
  if (s.pool) s.pool->join();
  s.ioc.stop();
  for (auto& t : s.threads)
    if (t.joinable()) t.join();
}

}  // namespace korvanta::http
