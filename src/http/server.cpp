// The server as its owner sees it: the listener, the threads, the connection limit and the two
// ways of stopping. What happens on one connection is server_connection.cpp's.
#include "http/server.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include "core/log.h"
#include "http/server_connection.h"

namespace korvanta::http {

using namespace detail;

namespace {

std::vector<std::unique_ptr<asio::io_context>> io_contexts(std::size_t n) {
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  // A hint of one thread lets each context skip the hand-over between threads it will never have.
  for (std::size_t i = 0; i < std::max<std::size_t>(1, n); ++i)
    contexts.push_back(std::make_unique<asio::io_context>(1));
  return contexts;
}

// Asio opens and accepts sockets without close-on-exec: marked at once, so that no program the
// server starts holds the listening socket or a client's connection (and keeps the port, or a
// connection, open after the server has gone).
void close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

Server::Impl::Impl(App a, ServerOptions o)
    : app(std::move(a)),
      opt(o),
      contexts(io_contexts(o.io_threads)),
      acceptor(*contexts.front()),
      log(core::logger("korvanta::http::server")) {}

std::size_t Server::Impl::connection_limit() const {
  if (opt.max_connections) return opt.max_connections;
  constexpr std::size_t kDefault = 10'000, kReserve = 128;
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kDefault;
  // Each connection may hold a file it is sending besides its socket.
  const auto room = static_cast<std::size_t>(rl.rlim_cur);
  return std::clamp<std::size_t>(room > kReserve ? (room - kReserve) / 2 : 1, 1, kDefault);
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
  // The connection's own thread closes it, and only while it still waits: a connection whose
  // next request arrived meanwhile sees `evicted` and closes after reading nothing more.
  asio::post(*victim->context, [victim] {
    if (!victim->waiting) return;
    error_code ec;
    victim->socket->cancel(ec);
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
      asio::steady_timer t(acceptor.get_executor(), std::chrono::milliseconds(10));
      co_await t.async_wait(as_tuple_awaitable);
      if (stopping || !acceptor.is_open()) co_return;
      continue;
    }
    // Each new connection goes to the next context in turn.
    auto& context = *contexts[next_context++ % contexts.size()];
    auto [ec, sock] = co_await acceptor.async_accept(context, as_tuple_awaitable);
    if (ec) {
      if (stopping || !acceptor.is_open()) co_return;
      // Out of descriptors and the like: wait a moment instead of spinning.
      asio::steady_timer t(acceptor.get_executor(), std::chrono::milliseconds(50));
      co_await t.async_wait(as_tuple_awaitable);
      continue;
    }
    close_on_exec(sock.native_handle());
    ++connections;
    asio::co_spawn(context, session(std::move(sock), context), [this](std::exception_ptr, bool evicted) {
      if (evicted) --evicting;
      --connections;
    });
  }
}

Server::Server(App app, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(app), options)) {}

Server::~Server() { stop(); }

core::Status Server::bind(const std::string& ip, std::uint16_t port,
                          std::chrono::milliseconds in_use_wait) {
  error_code ec;
  auto addr = asio::ip::make_address(ip, ec);
  if (ec) return core::fail(core::DomainError::internal(ec.message()));
  tcp::endpoint ep(addr, port);
  auto& a = impl_->acceptor;
  const auto give_up = std::chrono::steady_clock::now() + in_use_wait;
  for (bool logged = false;; logged = true) {
    ec.clear();
    a.open(ep.protocol(), ec);
    if (!ec) close_on_exec(a.native_handle());
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return {};
    error_code ignored;
    a.close(ignored);
    if (ec != asio::error::address_in_use || std::chrono::steady_clock::now() >= give_up)
      return core::fail(core::DomainError::internal(ec.message()));
    if (!logged)
      impl_->log->warn("Address {}:{} is in use; trying again for up to {} s", ip, port,
                       std::chrono::duration_cast<std::chrono::seconds>(in_use_wait).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

std::uint16_t Server::port() const {
  error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void Server::start() {
  auto& s = *impl_;
  if (s.started) return;
  s.started = true;
  s.pool.emplace(std::max<std::size_t>(1, s.opt.worker_threads));
  asio::co_spawn(*s.contexts.front(), s.accept_loop(), asio::detached);
  for (auto& context : s.contexts) {
    s.keep_running.push_back(asio::make_work_guard(*context));
    s.threads.emplace_back([&context = *context] { context.run(); });
  }
}

void Server::start(App app) {
  if (impl_->started) return;
  impl_->app = std::move(app);
  start();
}

void Server::wait() {
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
}

namespace {

// On the acceptor's own context: the accept loop ends there.
void close_acceptor(Server::Impl& s) {
  asio::post(*s.contexts.front(), [&s] {
    error_code ec;
    s.acceptor.close(ec);
  });
}

}  // namespace

bool Server::drain(std::chrono::milliseconds limit) {
  auto& s = *impl_;
  s.stopping = true;  // connections close after the answer they are working on
  close_acceptor(s);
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
  close_acceptor(s);
  // Handlers still running finish first (a body read in progress gives up), then the I/O side.
  if (s.pool) s.pool->join();
  s.keep_running.clear();
  for (auto& context : s.contexts) context->stop();
  for (auto& t : s.threads)
    if (t.joinable()) t.join();
}

}  // namespace korvanta::http
