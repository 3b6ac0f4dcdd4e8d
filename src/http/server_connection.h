#pragma once
// The server's own parts, shared by its files (server*.cpp) and seen by nothing else: the state of
// the running server and of one connection, and the steps a connection goes through. Each step
// that waits on the socket is a coroutine of its own file, so that no file has to instantiate
// every composed operation of the HTTP library at once.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "http/server.h"

namespace spdlog {
class logger;
}

namespace korvanta::http {

namespace detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using error_code = boost::system::error_code;
inline constexpr auto as_tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

using Parser = bhttp::request_parser<bhttp::buffer_body>;

// The connection's one time limit at a time (the header block, the body, a write, the wait for
// the next request): when it passes, the socket's pending operations are cancelled and end with
// operation_aborted, and expired() tells why; the socket stays open, so that a refusal can still
// be written. Arming is cheap: the timer is only set again when the new limit comes before the
// time it already wakes at; a wake-up before the limit (it was moved on, or disarmed) goes back
// to sleep until the limit in force. So a kept connection sets its timer about once per read
// time-out instead of several times per request.
class Deadline {
 public:
  explicit Deadline(tcp::socket& socket);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  void arm(std::chrono::steady_clock::duration within);
  void disarm() { state_->due = Clock::time_point::max(); }
  bool expired() const { return state_->fired; }

 private:
  using Clock = std::chrono::steady_clock;
  // Shared with the timer's handler, which may run after the connection is gone; everything
  // in it is touched on the connection's own thread only.
  struct State {
    tcp::socket* socket = nullptr;        // null once the connection is gone
    asio::steady_timer* timer = nullptr;  // likewise
    Clock::time_point due = Clock::time_point::max();  // max: disarmed
    Clock::time_point wakes{};            // when the pending wait ends, while waiting
    bool waiting = false;
    bool fired = false;
    std::uint64_t gen = 0;  // the pending wait's number: a replaced wait's handler does nothing
  };
  static void sleep_until(const std::shared_ptr<State>& state, Clock::time_point t);
  static void wake(const std::shared_ptr<State>& state, std::uint64_t gen, const error_code& ec);

  asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

// One accepted connection: its socket, the bytes read ahead of the parser, its deadline.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), deadline(socket) {}
  tcp::socket socket;
  beast::flat_buffer buffer;
  Deadline deadline;
};

// A connection that waits for its next request: the one waiting longest is closed first when
// the connection limit is reached. One per connection, listed again each time it waits.
struct IdleConnection {
  asio::io_context* context = nullptr;  // the connection's own: only its thread touches the socket
  tcp::socket* socket = nullptr;        // touched on the connection's thread, while waiting
  bool waiting = false;                 // read and written on the connection's thread only
  bool evicted = false;                 // under Server::Impl::idle_mutex
};

// The threads that run handlers (server_workers.cpp). A job goes straight to a worker that
// waits for one, else into a queue that the busy workers empty before they wait. Each worker
// waits on its own semaphore: a hand-over wakes that one thread, and no waiter wakes only to
// queue for a shared lock.
class WorkerPool {
 public:
  using Job = std::move_only_function<void()>;
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(Job job);
  // Runs every job posted until the queue is empty, then ends the threads; a job posted after
  // that is never run.
  void join();

 private:
  struct Worker {
    std::binary_semaphore wake{0};
    Job job;  // handed over by post() before wake is released
    std::thread thread;
  };
  void run(Worker& w);

  std::mutex mutex_;
  std::deque<Job> queue_;       // under mutex_
  std::vector<Worker*> idle_;   // under mutex_; the last one went idle last
  bool closing_ = false;        // under mutex_
  std::vector<std::unique_ptr<Worker>> workers_;
};

// --- refusals (server_refusals.cpp) ---

// The text without the spaces and tabs around it.
std::string_view trim_ows(std::string_view s);

// The status that refuses a request whose framing or target an intermediary could read
// differently from us (so that no second request can hide in this one's body), or 0.
int framing_fault(const Parser::value_type& msg);
// The status that answers a header block the parser gave up on, or 0 when the connection is only
// closed (the client went away, or ended in the middle of a request).
int header_refusal(const error_code& ec, const Parser& parser);
// Writes a refusal before the request was read to its end; the connection closes after it.
awaitable<void> refuse(Connection& c, int status, std::chrono::seconds write_timeout);

// --- request reading (server_reading.cpp) ---

// Waits on a kept connection for the first bytes of its next request.
awaitable<error_code> await_next_request(Connection& c, std::chrono::seconds idle_timeout);
// Reads the header block of a request into the parser.
awaitable<error_code> read_header(Connection& c, Parser& parser);

// How reading a body on the connection ended.
enum class BodyRead { Complete, TooLarge, Malformed, TimedOut, Lost, SpoolFailed };
// Reads the rest of the body into out (or, with a spool file, into that file) up to limit, the
// whole of it before the connection's deadline; `total` counts the bytes taken.
awaitable<BodyRead> read_body(Connection& c, Parser& parser, std::size_t limit, std::string& out,
                              int spool_fd, std::size_t& total);
// Discards as much of the rest of the body as has already arrived, without waiting for more;
// true when the request then ends here (so the connection can serve the next one).
bool drain_arrived(Connection& c, Parser& parser, std::size_t limit);
// Reads and drops what the client still sends, for a moment, before the connection closes.
awaitable<void> linger(Connection& c);

// A body held in memory, or the reason why there is none.
std::shared_ptr<BodySource> body_in_memory(std::expected<std::string, BodyError> bytes);
// A body kept in a spool file of `size` bytes; the source owns the descriptor.
std::shared_ptr<BodySource> body_in_file(int fd, std::size_t size);
// A file in the directory that has no name: it goes with its last descriptor. -1 on failure.
int open_spool_file(const std::string& directory);

// --- answers (server_answers.cpp) ---

// Writes the buffers in order (empty ones add nothing) within the time limit; the error is
// set when the connection failed. Every byte the server sends goes out through here.
awaitable<std::tuple<error_code, std::size_t>> write_out(Connection& c, std::chrono::seconds within,
                                                         asio::const_buffer first,
                                                         asio::const_buffer second = {},
                                                         asio::const_buffer third = {});

// Invites the body of a request that waits for our word ("Expect: 100-continue").
awaitable<bool> send_continue(Connection& c, std::chrono::seconds write_timeout);

}  // namespace detail

struct Server::Impl {
  using Connection = detail::Connection;
  template <class T>
  using awaitable = detail::awaitable<T>;

  App app;
  ServerOptions opt;
  // One context per I/O thread, each run by its thread alone: a connection lives on one of them
  // from its accept to its close, so its steps need no strand and the contexts share no lock.
  std::vector<std::unique_ptr<detail::asio::io_context>> contexts;
  // Keeps a context running while it has no connection; released by stop().
  std::vector<detail::asio::executor_work_guard<detail::asio::io_context::executor_type>> keep_running;
  detail::tcp::acceptor acceptor;  // on the first context
  std::size_t next_context = 0;    // the accept loop's round robin
  std::optional<detail::WorkerPool> pool;
  std::vector<std::thread> threads;
  std::atomic<bool> stopping{false};
  // Requests from their parsed header to their written answer.
  std::atomic<std::size_t> active_requests{0};
  bool started = false, stopped = false;
  std::mutex stop_mutex;
  std::shared_ptr<spdlog::logger> log;

  Impl(App a, ServerOptions o);

  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> evicting{0};  // idle connections told to close, not yet gone
  std::mutex idle_mutex;
  std::list<std::shared_ptr<detail::IdleConnection>> idle;  // oldest first

  std::size_t connection_limit() const;
  void evict_longest_idle();
  awaitable<void> accept_loop();
  // Serves one connection on its context; true when it was closed to make room for a new one.
  awaitable<bool> session(detail::tcp::socket sock, detail::asio::io_context& context);
  // Runs work on the worker pool (it may block on the database) and resumes here after it.
  awaitable<void> on_workers(std::function<void()> work);
  // The app's answer to a request; a handler that throws is logged and answered with 500.
  Response call_app(Request& req);
  // Writes the answer to a request of this HTTP version; false when the connection failed. `keep`
  // comes in as whether the connection may serve another request, and goes out false when the
  // answer's framing forbids it.
  awaitable<bool> write_answer(Connection& c, const Response& res, unsigned version, bool head,
                               bool& keep);
  awaitable<bool> send_file(Connection& c, const FileBody& file);
  awaitable<bool> send_stream(Connection& c, BodyStream& body, bool chunked);
};

}  // namespace korvanta::http
