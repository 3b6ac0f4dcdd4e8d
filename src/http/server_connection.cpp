// One connection from its accept to its close: requests read one after the other, each handed
// to the app (on the worker pool, or here when the app answers it without blocking), its answer
// written before the next request is read.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include "http/server_connection.h"

namespace korvanta::http {

using namespace detail;

Response Server::Impl::call_app(Request& req) {
  try {
    return app.handle(req);
  } catch (const std::exception& e) {
    log->error("handler failed for {} {}: {}", req.method(), std::string(req.path()), e.what());
  } catch (...) {
    log->error("handler failed for {} {}", req.method(), std::string(req.path()));
  }
  return Response::internal_error();
}

awaitable<void> Server::Impl::on_workers(std::function<void()> work) {
  // One hand-over each way: the work to the pool, then the coroutine back to its own context
  // (an exception comes back with it).
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
      [this, &work](auto resume) {
        pool->post([&work, resume = std::move(resume)]() mutable {
          std::exception_ptr failed;
          try {
            work();
          } catch (...) {
            failed = std::current_exception();
          }
          const auto home = asio::get_associated_executor(resume);
          asio::post(home, [resume = std::move(resume), failed]() mutable {
            std::move(resume)(failed);
          });
        });
      },
      asio::use_awaitable);
}

awaitable<bool> Server::Impl::session(tcp::socket sock, asio::io_context& context) {
  error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
  sock.non_blocking(true, ec);  // a write tried at once never waits (write_out)
  auto remote = sock.remote_endpoint(ec);
  std::string peer_ip = ec ? std::string() : remote.address().to_string();
  std::uint16_t peer_port = ec ? 0 : remote.port();
  Connection c(std::move(sock));
  bool first = true;
  bool linger = false;  // unread request bytes may still arrive when we close
  bool evicted = false;
  std::shared_ptr<IdleConnection> waiting;

  for (;;) {
    if (!first && c.buffer.size() == 0) {
      // A kept connection waits for its next request; while it waits it may be closed to make
      // room for a new connection.
      if (!waiting) {
        waiting = std::make_shared<IdleConnection>();
        waiting->socket = &c.socket;
        waiting->context = &context;
      }
      waiting->waiting = true;
      std::list<std::shared_ptr<IdleConnection>>::iterator place;
      {
        std::lock_guard lock(idle_mutex);
        place = idle.insert(idle.end(), waiting);
      }
      const error_code iec = co_await await_next_request(c, opt.idle_timeout);
      waiting->waiting = false;
      {
        std::lock_guard lock(idle_mutex);
        evicted = waiting->evicted;
        if (!evicted) idle.erase(place);  // an evicted one was taken off the list already
      }
      if (iec || evicted) break;
    }
    first = false;

    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(opt.header_limit));
    parser.body_limit(boost::none);  // limits are the routes' own, enforced while reading
    // One deadline for the whole header block, however it trickles in.
    c.deadline.arm(opt.read_timeout);
    const error_code rec = co_await read_header(c, parser);
    c.deadline.disarm();
    if (rec) {
      if (c.deadline.expired()) {
        // A request begun and not finished in time is refused; a connection that sent nothing
        // is only closed.
        if (c.buffer.size() > 0) {
          co_await refuse(c, 408, opt.write_timeout);
          linger = true;
        }
      } else if (int status = header_refusal(rec, parser)) {
        co_await refuse(c, status, opt.write_timeout);
        linger = true;
      }
      break;
    }
    auto& msg = parser.get();
    if (int status = framing_fault(msg)) {
      co_await refuse(c, status, opt.write_timeout);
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
    bool unread = false;  // refused before any of the body was read
    if (!parser.is_done() && inline_answer) {
      req.set_body_source(body_in_memory(std::unexpected(BodyError::Unreadable)));
    } else if (!parser.is_done()) {
      if (auto e = req.header("expect");
          e && msg.version() >= 11 && beast::iequals(*e, "100-continue")) {
        expect_continue = true;
        invited = false;
      }
      const std::size_t limit = app.body_limit ? app.body_limit(req) : kDefaultBodyLimit;
      const auto length = parser.content_length();
      if (length && *length > limit) {
        req.set_body_source(body_in_memory(std::unexpected(BodyError::TooLarge)));
      } else {
        if (expect_continue) {
          // A request that will be refused gets its refusal instead of an invitation.
          if (app.admit) {
            Request probe = req;
            co_await on_workers([this, &probe, &refusal] {
              try {
                refusal = app.admit(probe);
                return;
              } catch (const std::exception& e) {
                log->error("admission failed for {} {}: {}", probe.method(),
                           std::string(probe.path()), e.what());
              }
              refusal = Response::internal_error();
            });
          }
          if (!refusal) {
            if (!co_await send_continue(c, opt.write_timeout)) break;
            invited = true;
          }
        } else if (app.refuse_unidentified) {
          // A caller that must be known and is not holds no connection while a body arrives
          // that would only be refused: the refusal goes out at once and the body stays unread.
          co_await on_workers([this, &req, &refusal] {
            try {
              refusal = app.refuse_unidentified(req);
            } catch (const std::exception& e) {
              // Let the request on: its handling answers it as it would have.
              log->error("identification failed for {} {}: {}", req.method(),
                         std::string(req.path()), e.what());
            } catch (...) {
              log->error("identification failed for {} {}", req.method(), std::string(req.path()));
            }
          });
          unread = refusal.has_value();
        }
        if (!refusal) {
          std::string bytes;
          const std::string spool_dir = app.spool_directory ? app.spool_directory(req) : "";
          int spool_fd = -1;
          if (!spool_dir.empty()) spool_fd = open_spool_file(spool_dir);
          std::size_t total = 0;
          c.deadline.arm(opt.read_timeout);
          BodyRead outcome = !spool_dir.empty() && spool_fd < 0
                                 ? BodyRead::SpoolFailed
                                 : co_await read_body(c, parser, limit, bytes, spool_fd, total);
          c.deadline.disarm();
          if (outcome == BodyRead::SpoolFailed) {
            if (spool_fd >= 0) ::close(spool_fd);
            log->error("cannot keep the body of {} {} in {}: {}", req.method(),
                       std::string(req.path()), spool_dir, std::strerror(errno));
            co_await refuse(c, 500, opt.write_timeout);
            linger = true;
            break;
          }
          if (spool_fd >= 0 && outcome != BodyRead::Complete) ::close(spool_fd);
          if (outcome == BodyRead::TimedOut) {
            co_await refuse(c, 408, opt.write_timeout);
            linger = true;
            break;
          }
          if (outcome == BodyRead::Lost || stopping) {  // nobody left to answer
            if (spool_fd >= 0 && outcome == BodyRead::Complete) ::close(spool_fd);
            break;
          }
          malformed = outcome == BodyRead::Malformed;
          if (outcome == BodyRead::Complete && spool_fd >= 0)
            req.set_body_source(body_in_file(spool_fd, total));
          else if (outcome == BodyRead::Complete)
            req.set_body_source(body_in_memory(std::move(bytes)));
          else
            req.set_body_source(body_in_memory(
                std::unexpected(malformed ? BodyError::Unreadable : BodyError::TooLarge)));
        }
      }
    }

    // A request that the app answers without blocking is answered here; the hop to the worker
    // pool and back would cost more than the answer itself.
    Response res;
    if (refusal)
      res = std::move(*refusal);
    else if (inline_answer)
      res = call_app(req);
    else
      co_await on_workers([this, &req, &res] { res = call_app(req); });

    bool keep = msg.keep_alive() && !stopping;
    if (!parser.is_done()) {
      if (malformed || !invited || unread) {
        // A broken body cannot be skipped; a client that waits for our word before sending
        // gets the answer instead, and may send the body all the same; a refused caller's body
        // is not read at all.
        keep = false;
      } else if (keep && !drain_arrived(c, parser, opt.drain_limit)) {
        // The answer never waits for a body nobody asked for: what has not arrived yet is not
        // awaited, and the connection closes after the answer instead.
        keep = false;
      }
      if (!keep) linger = true;
    }

    if (!co_await write_answer(c, res, msg.version(), head, keep)) break;
    if (!keep) break;
  }

  c.deadline.disarm();
  c.socket.shutdown(tcp::socket::shutdown_send, ec);
  if (linger && !stopping) co_await detail::linger(c);
  c.socket.close(ec);
  co_return evicted;
}

}  // namespace korvanta::http
