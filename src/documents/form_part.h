#pragma once
// Reading one field of an upload form whole, within a size limit. The multipart reader hands
// out views into the request's body, so a field that arrives in one piece is not copied.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace korvanta::http {
class MultipartReader;
class Request;
}  // namespace korvanta::http

namespace korvanta::documents {

class PartData {
 public:
  std::string_view bytes() const { return pieces_ > 1 ? std::string_view(owned_) : view_; }
  bool too_large() const { return too_large_; }

 private:
  friend std::expected<PartData, std::string> read_part(http::MultipartReader&, std::size_t);
  std::string_view view_;
  std::string owned_;
  std::size_t pieces_ = 0;
  bool too_large_ = false;
};

// The open field's data, or too_large() once it passes `limit` (the rest is left unread).
// Errors are the reader's display texts.
std::expected<PartData, std::string> read_part(http::MultipartReader& form, std::size_t limit);

// Whether the request's body was refused for passing the route's body limit, which only a
// field beyond its own limit can do on the upload routes.
bool body_too_large(http::Request& request);

}  // namespace korvanta::documents
