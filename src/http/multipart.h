#pragma once
// The reader of multipart/form-data request bodies (RFC 7578): the form's fields one after
// another, each with its part headers, and its data in pieces. The data are views into the
// request's body, which the request reads once up to the route's body limit; nothing is copied
// here, so a route keeps only what it takes out of the pieces.
//
//   auto form = http::MultipartReader::open(request);   // before the guards: the content type
//   if (!form) return std::move(form.error());           // 400, plain text
//   KORVANTA_CHECK(http::read_form(*form, [&](http::FormPart& part) -> core::Result<FormStep> {
//     ... part.field.name, part.data ...                 // the fields in arrival order
//     return http::FormStep::Next;
//   }, [](std::string text) { return core::DomainError::validation("multipart: " + text); }));
//
// Names and file names are kept as sent: no percent-decoding, no path stripping. Within a
// quoted value a backslash escapes only '"' and '\'; any other backslash stays (Windows paths).

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "http/request.h"
#include "http/response.h"

namespace korvanta::http {

// The plain-text refusal of a request whose content type is not multipart/form-data with a
// usable boundary.
inline constexpr std::string_view kInvalidBoundaryText =
    "Invalid `boundary` for `multipart/form-data` request";

// What a body that breaks the multipart syntax reads as, whatever the fault: callers show it
// after their own prefix.
inline constexpr std::string_view kMalformedText = "Error parsing `multipart/form-data` request";

// The boundary of a multipart/form-data content type (type and parameter names in any case,
// the value a token or a quoted string, 1 to 70 characters of RFC 2046); nullopt otherwise.
std::optional<std::string> form_data_boundary(std::optional<std::string_view> content_type);

struct FormField {
  std::string name;                         // "" when the part names none
  std::optional<std::string> file_name;     // the filename parameter, when given
  std::optional<std::string> content_type;  // the part's content-type, parameters included
  std::vector<Header> headers;              // every part header, in order
};

class MultipartReader {
 public:
  // A reader over a body at hand.
  MultipartReader(std::string boundary, std::string_view body);

  // The reader of a request's form. The content type is checked here; the body is read at the
  // first next_field(), so that guards may run in between, and only up to the request's body
  // limit (the route's). Refusal: the 400 answer with kInvalidBoundaryText.
  static std::expected<MultipartReader, Response> open(Request& request);

  // Moves to the next field, past whatever of the current one was not read; nullopt after the
  // last. Errors are the display texts of a malformed body, or of a body that could not be
  // read or exceeded the limit; after an error every call answers it again.
  std::expected<std::optional<FormField>, std::string> next_field();

  // The next piece of the current field's data, at most max_bytes long; empty at its end (and
  // when no field is open).
  std::expected<std::string_view, std::string> read_chunk(std::size_t max_bytes = 64 * 1024);

 private:
  std::expected<void, std::string> load_body();
  std::expected<std::optional<FormField>, std::string> fail(std::string text);

  std::string delimiter_;   // "\r\n--" + boundary
  Request* request_ = nullptr;
  std::string_view body_;
  bool loaded_ = false;
  bool started_ = false;    // the first delimiter was found
  bool finished_ = false;   // the close delimiter was read
  std::optional<std::string> error_;
  std::size_t pos_ = 0;       // where the next delimiter line begins ("--boundary...")
  std::size_t data_pos_ = 0;  // the unread data of the open field
  std::size_t data_end_ = 0;
};

// One field of a form with the whole of its data: a view into the request's body.
struct FormPart {
  FormField field;
  std::string_view data;
};

enum class FormStep { Next, Stop };

// The one reader of upload forms. Hands each field, with its data, to on_part in arrival order
// until on_part answers Stop or the fields run out; fields after a Stop are not read. A body
// that breaks the multipart syntax, or that could not be read within the route's limit, ends
// the reading with fault(the reader's display text); an error of on_part ends it as it stands.
core::Status read_form(MultipartReader& form,
                       const std::function<core::Result<FormStep>(FormPart&)>& on_part,
                       const std::function<core::DomainError(std::string)>& fault);

// Whether the request's body was refused for passing the route's body limit (false while it
// has not been read).
bool body_too_large(Request& request);

}  // namespace korvanta::http
