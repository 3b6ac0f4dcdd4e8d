// Writing answers: the status line and headers as the app set them (the length and the
// connection's framing are ours), then a body held in memory or shared with the file cache, in
// one write with the head. Files read from disk and streamed bodies follow their head from
// server_streams.cpp.
#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <string_view>

#include <boost/asio/write.hpp>

#include "http/server_connection.h"

namespace korvanta::http {

using namespace detail;

namespace {

std::string http_date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

bool no_body_status(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// A header value goes out without the spaces and tabs around it.
void add_header(std::string& head, std::string_view name, std::string_view value) {
  head += name;
  head += ": ";
  head += trim_ows(value);
  head += "\r\n";
}

}  // namespace

awaitable<std::tuple<error_code, std::size_t>> detail::write_out(Connection& c,
                                                                 std::chrono::seconds within,
                                                                 asio::const_buffer first,
                                                                 asio::const_buffer second,
                                                                 asio::const_buffer third) {
  std::array<asio::const_buffer, 3> buffers{first, second, third};
  // Most answers fit in the socket's send buffer: written at once, without a round through the
  // context's queue; only what is left waits for the socket.
  error_code ec;
  const std::size_t at_once = c.socket.write_some(buffers, ec);
  if (ec && ec != asio::error::would_block) co_return std::tuple{ec, at_once};
  std::size_t skip = at_once, left = 0;
  for (auto& b : buffers) {
    const std::size_t n = std::min(skip, b.size());
    b += n;
    skip -= n;
    left += b.size();
  }
  if (left == 0) co_return std::tuple{error_code{}, at_once};
  c.deadline.arm(within);
  auto [wec, rest] = co_await asio::async_write(c.socket, buffers, as_tuple_awaitable);
  c.deadline.disarm();
  co_return std::tuple{wec, at_once + rest};
}

awaitable<bool> detail::send_continue(Connection& c, std::chrono::seconds write_timeout) {
  auto [ec, n] = co_await write_out(c, write_timeout, asio::buffer(kContinue));
  co_return !ec;
}

awaitable<bool> Server::Impl::write_answer(Connection& c, const Response& res, unsigned version,
                                           bool head_only, bool& keep) {
  const int status = res.status();
  std::string head;
  head.reserve(512);
  head += "HTTP/";
  head += static_cast<char>('0' + version / 10);
  head += '.';
  head += static_cast<char>('0' + version % 10);
  head += ' ';
  head += std::to_string(status);
  head += ' ';
  head += reason_phrase(status);
  head += "\r\n";
  for (const auto& h : res.headers()) {
    if (header_name_equals(h.name, "content-length") || header_name_equals(h.name, "connection") ||
        header_name_equals(h.name, "transfer-encoding"))
      continue;
    add_header(head, h.name, h.value);
  }
  // Header names go out in lower case, as every header of the layers does.
  if (!res.has_header("date")) add_header(head, "date", http_date());
  const bool send_body = !no_body_status(status) && !head_only;
  const auto& file = res.file_body();
  // A streamed body has no length before it is made: chunked, or up to the close for a client
  // that cannot read chunks.
  const std::shared_ptr<BodyStream> produced = no_body_status(status) ? nullptr : res.stream_body();
  const bool chunked = produced && version >= 11;
  if (produced && !chunked) keep = false;
  if (chunked)
    add_header(head, "Transfer-Encoding", "chunked");
  else if (!no_body_status(status) && !produced)
    add_header(head, "content-length", std::to_string(res.body_size()));
  if (!keep && version >= 11) add_header(head, "connection", "close");
  if (keep && version < 11) add_header(head, "connection", "keep-alive");
  head += "\r\n";

  // The body goes out without a copy: a string of the response, or bytes shared with the file
  // cache, in the same write as the head; a file or a streamed body after it.
  asio::const_buffer body;
  if (send_body && !file && !produced) {
    const std::string& bytes = res.shared_body() ? *res.shared_body() : res.body();
    body = asio::buffer(bytes);
  }
  auto [ec, n] = co_await write_out(c, opt.write_timeout, asio::buffer(head), body);
  if (ec) co_return false;
  if (!send_body) co_return true;
  if (produced) co_return co_await send_stream(c, *produced, chunked);
  if (file) co_return co_await send_file(c, *file);
  co_return true;
}

}  // namespace korvanta::http
