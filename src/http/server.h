#pragma once
// The HTTP/1.1 server: I/O threads parse requests and write responses, handlers run on a worker
// pool (they may block on the database). Only server.cpp knows the HTTP library.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "core/error.h"
#include "http/request.h"
#include "http/response.h"

namespace korvanta::http {

// The whole application as the server sees it: the handler, and optionally which requests it
// answers without blocking (files from disk, never the database), so that the I/O thread can
// answer them itself instead of handing them to the worker pool.
//
// A request body is read on the I/O side before any worker sees the request, up to the limit
// that body_limit names for it; the application may also refuse a request before its client is
// invited to send the body ("Expect: 100-continue"), and refuses a caller it cannot identify
// before reading any body at all.
struct App {
  using Handle = std::function<Response(Request&)>;
  using Inline = std::function<bool(const Request&)>;
  using BodyLimit = std::function<std::size_t(const Request&)>;
  // The directory that keeps a request's body on disk while it arrives; empty: in memory.
  using SpoolDirectory = std::function<std::string(const Request&)>;
  // The answer to a request that is refused whatever its body holds; nullopt lets it on. Runs on
  // a worker (it may read the database) and must not read the body.
  using Admit = std::function<std::optional<Response>(Request&)>;
  App() = default;
  template <class F>
    requires std::is_invocable_r_v<Response, F&, Request&>
  App(F handler) : handle(std::move(handler)) {}
  App(Handle handler, Inline answers_inline)
      : handle(std::move(handler)), answers_inline(std::move(answers_inline)) {}

  Handle handle;
  Inline answers_inline;  // empty: every request goes to the worker pool
  BodyLimit body_limit;   // empty: kDefaultBodyLimit for every request
  SpoolDirectory spool_directory;  // empty: every body in memory
  Admit admit;            // empty: every request is let on
  // The answer to a request whose caller must be known and is not (no credentials, or ones
  // that do not verify), given before any of its body is read, and instead of reading it;
  // nullopt lets it on. Runs on a worker for every request that has a body to read, and must
  // not read the body.
  Admit refuse_unidentified;  // empty: every body is read
};

struct ServerOptions {
  std::size_t io_threads = 2;
  std::size_t worker_threads = 16;
  std::size_t header_limit = 64 * 1024;
  // A body that no handler read (or that was refused) is discarded up to this many bytes, as
  // far as it has already arrived, so the connection can be kept; otherwise the answer goes out
  // at once and the connection is closed after it.
  std::size_t drain_limit = 1024 * 1024;
  // Open connections at most. 0: 10 000, or fewer when the descriptor limit leaves less room (two
  // descriptors each, and a reserve for the database and the log). At the limit the connection
  // that has waited longest for its next request is closed to make room; when none waits,
  // further connections wait in the listen backlog.
  std::size_t max_connections = 0;
  std::chrono::seconds idle_timeout{75};  // waiting for the next request on a kept connection
  // The whole header block of a request, and then its whole body, each within this time;
  // a request that is not complete by then is refused with 408 and the connection closed.
  std::chrono::seconds read_timeout{30};
  std::chrono::seconds write_timeout{60};
};

class Server {
 public:
  Server(App app, ServerOptions options = {});
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens (port 0 picks a free port); the error (Internal) reads as the system's
  // description.
  // While the address is in use (a process that is ending still holds it) the bind is tried
  // again every quarter second for up to `in_use_wait`, logged once; 0 gives up at once.
  core::Status bind(const std::string& ip, std::uint16_t port,
                    std::chrono::milliseconds in_use_wait = std::chrono::milliseconds{0});
  std::uint16_t port() const;
  // Starts the I/O threads and the worker pool; returns at once.
  void start();
  // The same with the application given only now: a process binds its port before it has
  // anything to serve, so that a held port stops it before it touches its data.
  void start(App app);
  // Blocks until the server stops (which the product never asks for).
  void wait();
  // Closes the listener and every connection, finishes running handlers, joins the threads.
  void stop();
  // Closes the listener and waits, at most `limit`, until every request already begun has been
  // answered (kept connections close after their answer); false when some were still running.
  bool drain(std::chrono::milliseconds limit);

  struct Impl;  // defined in server.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvanta::http
