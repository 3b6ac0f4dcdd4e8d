#pragma once
// An HTTP response built by our layers and handlers; the server only writes it out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace korvanta::http {

class Response {
 public:
  Response() = default;
  explicit Response(int status) : status_(status) {}

  // A body with content type "text/plain; charset=utf-8".
  static Response text(int status, std::string body);
  // A body with content type "application/json".
  static Response json(int status, std::string body);

  int status() const { return status_; }
  void set_status(int s) { status_ = s; }

  const std::vector<Header>& headers() const { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // Replaces every line of that name with one line.
  void set_header(std::string_view name, std::string value);
  void add_header(std::string_view name, std::string value);
  // Sets the header only when the response has none of that name; true when it was added.
  bool set_header_if_absent(std::string_view name, std::string value);
  void remove_header(std::string_view name);

  const std::string& body() const { return body_; }
  std::string& body() { return body_; }
  void set_body(std::string b) { body_ = std::move(b); }

 private:
  int status_ = 200;
  std::vector<Header> headers_;
  std::string body_;
};

// The reason phrase of a status ("Not Found"); "Unknown" for codes without one.
std::string_view reason_phrase(int status);

}  // namespace korvanta::http
