// What the server refuses before a request reaches the app: framing that two readers could take
// apart differently, targets of no known form, header blocks the parser gave up on.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

#include "http/server_connection.h"

namespace korvanta::http::detail {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

namespace {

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

// A refusal written before the request was read to its end; the connection closes after it.
// The status line carries the standard reason phrase, the body this server's own.
std::string early_refusal(int status) {
  const std::string_view body = reason_phrase(status);
  std::string bad = "HTTP/1.1 " + std::to_string(status) + " ";
  bad += bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  bad += "\r\ncontent-type: text/plain; charset=utf-8\r\nconnection: close\r\ncontent-length: ";
  bad += std::to_string(body.size());
  bad += "\r\n\r\n";
  bad += body;
  return bad;
}

}  // namespace

int framing_fault(const Parser::value_type& msg) {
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

int header_refusal(const error_code& ec, const Parser& parser) {
  const auto& http_errors = bhttp::make_error_code(bhttp::error::bad_method).category();
  if (ec.category() != http_errors || ec == bhttp::error::end_of_stream ||
      ec == bhttp::error::partial_message)
    return 0;
  if (ec != bhttp::error::header_limit) return 400;
  // The request line is taken as a whole, so a header that ran over the limit before it was
  // taken has a target that is too long.
  return parser.get().target().empty() ? 414 : 431;
}

awaitable<void> refuse(Connection& c, int status, std::chrono::seconds write_timeout) {
  const std::string bad = early_refusal(status);
  co_await write_out(c, write_timeout, asio::buffer(bad));
}

}  // namespace korvanta::http::detail
