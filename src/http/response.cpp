/*
 * Holds an answer's status, header lines and body until they are written out. The body lives in
 * one of four places (own text, shared text, file, stream), and the setters empty the other three,
 * so that whoever sends the answer finds a single body. Header lines keep the order in which they
 * were added, and names compare without regard to ASCII case.
 */
#include "http/response.h"

#include <unistd.h>

namespace korvanta::http {

FileBody::~FileBody() {
  // A negative descriptor stands for none. Copying is deleted in the class, so no second object
  // closes the same number.
  if (fd_ >= 0) ::close(fd_);
}

void Response::set_body(std::string b) {
  body_ = std::move(b);
  shared_body_.reset();
  file_body_.reset();
  stream_body_.reset();
}

void Response::set_shared_body(std::shared_ptr<const std::string> b) {
  body_.clear();
  file_body_.reset();
  stream_body_.reset();
  shared_body_ = std::move(b);
}

void Response::set_file_body(std::shared_ptr<const FileBody> f) {
  body_.clear();
  shared_body_.reset();
  stream_body_.reset();
  file_body_ = std::move(f);
}

void Response::set_stream_body(std::shared_ptr<BodyStream> s) {
  body_.clear();
  shared_body_.reset();
  file_body_.reset();
  stream_body_ = std::move(s);
}

// Relies on the setters having emptied the other places: for a stream all three tests fall through
// to body_, which set_stream_body cleared, and the result is 0.
std::uint64_t Response::body_size() const {
  if (file_body_) return file_body_->size();
  if (shared_body_) return shared_body_->size();
  return body_.size();
}

Response Response::text(int status, std::string body) {
  Response r(status);
  r.set_header("content-type", "text/plain; charset=utf-8");
  // Written straight to body_, since a fresh response has no other body to drop.
  r.body_ = std::move(body);
  return r;
}

Response Response::json(int status, std::string body) {
  Response r(status);
  r.set_header("content-type", "application/json");
  r.body_ = std::move(body);
  return r;
}

Response Response::internal_error() {
  // The text is fixed, so nothing about the failure can slip into the answer.
  return json(500, R"({"error":"Internal error — see server logs","error_key":"error.internal",)"
                   R"("error_params":{}})");
}

// The view points into the stored line and holds only until the headers are changed.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers_)
    if (header_name_equals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

bool Response::has_header(std::string_view name) const { return header(name).has_value(); }

void Response::set_header(std::string_view name, std::string value) {
  // The old lines go before the new one is appended, so a replaced header moves to the end:
  // setting "a" on the lines a, b, a leaves b, a.
  remove_header(name);
  headers_.push_back({std::string(name), std::move(value)});
}

void Response::add_header(std::string_view name, std::string value) {
  headers_.push_back({std::string(name), std::move(value)});
}

bool Response::set_header_if_absent(std::string_view name, std::string value) {
  // A line with an empty value counts as present and is kept.
  if (has_header(name)) return false;
  headers_.push_back({std::string(name), std::move(value)});
  return true;
}

void Response::remove_header(std::string_view name) {
  std::erase_if(headers_, [&](const Header& h) { return header_name_equals(h.name, name); });
}

// The phrases are string literals, so the returned view outlives any response.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Unknown";
  }
}

}  // namespace korvanta::http
