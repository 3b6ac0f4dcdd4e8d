#pragma once
// An HTTP response built by our layers and handlers; the server only writes it out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace korvanta::http {

// An open file sent as a body: the server reads it in chunks while it writes, so that a large
// file is never held whole. The descriptor closes with the last holder.
class FileBody {
 public:
  FileBody(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

// A body made while it is sent, of a length not known before (sent chunked, or up to the close
// for HTTP/1.0 clients): the server asks for the next piece on a worker thread, writes it and
// asks again, so that only one piece is held at a time. Dropped when the answer ends, done or
// not.
class BodyStream {
 public:
  enum class Step {
    More,    // more pieces follow
    Done,    // the piece given was the last
    Failed,  // the body cannot be finished: the answer is cut short, so that the client sees
             // an incomplete transfer rather than a complete-looking one
  };
  virtual ~BodyStream() = default;
  // Appends the next piece to `out` (empty on entry; a piece may be empty).
  virtual Step next(std::string& out) = 0;
};

class Response {
 public:
  Response() = default;
  explicit Response(int status) : status_(status) {}

  // A body with content type "text/plain; charset=utf-8".
  static Response text(int status, std::string body);
  // A body with content type "application/json".
  static Response json(int status, std::string body);
  // 500 with the error record of "error.internal": what a request is answered when its handler
  // failed in a way nobody foresaw (the cause goes to the log, never to the client).
  static Response internal_error();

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
  void set_body(std::string b);
  // Bodies the response does not copy (kept files, files streamed from disk); each replaces
  // whatever body was set before, and body() is then empty.
  void set_shared_body(std::shared_ptr<const std::string> b);
  const std::shared_ptr<const std::string>& shared_body() const { return shared_body_; }
  void set_file_body(std::shared_ptr<const FileBody> f);
  const std::shared_ptr<const FileBody>& file_body() const { return file_body_; }
  void set_stream_body(std::shared_ptr<BodyStream> s);
  const std::shared_ptr<BodyStream>& stream_body() const { return stream_body_; }
  // The length of whichever body the response carries (0 for a stream: not known before).
  std::uint64_t body_size() const;

 private:
  int status_ = 200;
  std::vector<Header> headers_;
  std::string body_;
  std::shared_ptr<const std::string> shared_body_;
  std::shared_ptr<const FileBody> file_body_;
  std::shared_ptr<BodyStream> stream_body_;
};

// The reason phrase of a status ("Not Found"); "Unknown" for codes without one.
std::string_view reason_phrase(int status);

}  // namespace korvanta::http
