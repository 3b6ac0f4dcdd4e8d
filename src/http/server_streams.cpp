// Bodies that are not held whole: a file read from disk in bounded chunks, and a body made piece
// by piece on the worker pool. Each piece is read or made just before it is sent, so a slow
// client holds one piece and no more.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

#include <spdlog/spdlog.h>

#include "http/server_connection.h"

namespace korvanta::http {

using namespace detail;

// Writes a file body in bounded chunks, each read from disk just before it is sent; false when
// the connection failed or the file ended early (the answer is then cut short).
awaitable<bool> Server::Impl::send_file(Connection& c, const FileBody& file) {
  constexpr std::size_t kChunk = 64 * 1024;
  auto chunk = std::make_unique<char[]>(kChunk);
  for (std::uint64_t off = 0; off < file.size();) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file.size() - off));
    const ssize_t n = ::pread(file.fd(), chunk.get(), want, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) co_return false;
    auto [ec, written] = co_await write_out(
        c, opt.write_timeout, asio::buffer(chunk.get(), static_cast<std::size_t>(n)));
    if (ec) co_return false;
    off += written;
  }
  co_return true;
}

// Writes a streamed body piece by piece, each made on the worker pool (it may block on the
// database) just before it is sent; chunked for HTTP/1.1, raw up to the close otherwise. False
// when the connection failed or the body could not be finished: the answer then ends without
// its last chunk, so the client sees a cut transfer.
awaitable<bool> Server::Impl::send_stream(Connection& c, BodyStream& body, bool chunked) {
  std::string piece;
  for (;;) {
    piece.clear();
    BodyStream::Step step = BodyStream::Step::Failed;
    co_await on_workers([&] {
      try {
        step = body.next(piece);
      } catch (const std::exception& ex) {
        log->error("a streamed answer failed: {}", ex.what());
        step = BodyStream::Step::Failed;
      }
    });
    if (step == BodyStream::Step::Failed) co_return false;
    if (!piece.empty()) {
      char size_line[24];
      const int size_length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
      asio::const_buffer size = chunked ? asio::buffer(size_line, static_cast<std::size_t>(size_length))
                                        : asio::const_buffer();
      asio::const_buffer end = chunked ? asio::buffer("\r\n", 2) : asio::const_buffer();
      auto [ec, n] = co_await write_out(c, opt.write_timeout, size, asio::buffer(piece), end);
      if (ec) co_return false;
    }
    if (step == BodyStream::Step::Done) {
      if (!chunked) co_return true;
      auto [ec, n] = co_await write_out(c, opt.write_timeout, asio::buffer("0\r\n\r\n", 5));
      co_return !ec;
    }
  }
}

}  // namespace korvanta::http
