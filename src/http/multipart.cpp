#include "http/multipart.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace korvanta::http {

namespace {

bool is_lws(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_lws(std::string_view s) {
  while (!s.empty() && is_lws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_lws(s.back())) s.remove_suffix(1);
  return s;
}

// RFC 2046 bchars: digits, letters and '()+_,-./:=? and the blank, not as the last character.
bool valid_boundary(std::string_view b) {
  if (b.empty() || b.size() > 70 || b.back() == ' ') return false;
  return std::all_of(b.begin(), b.end(), [](char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
  });
}

using Params = std::vector<std::pair<std::string, std::string>>;

// The value of a header such as content-type or content-disposition: what comes before the
// first ';' (trimmed) and the "; name=value" parameters after it. A value is a quoted string
// (in which a backslash escapes '"' and '\' only) or the text up to the next ';', trimmed.
// nullopt for a parameter without '=' or an unterminated quoted string.
std::optional<std::pair<std::string_view, Params>> split_parameters(std::string_view v) {
  std::size_t semi = v.find(';');
  std::string_view main = trim_lws(v.substr(0, semi));
  Params params;
  std::size_t i = semi == std::string_view::npos ? v.size() : semi;
  while (i < v.size()) {
    ++i;  // the ';'
    while (i < v.size() && is_lws(v[i])) ++i;
    if (i == v.size()) break;
    if (v[i] == ';') continue;
    std::size_t eq = v.find('=', i);
    std::size_t next_semi = v.find(';', i);
    if (eq == std::string_view::npos || eq > next_semi) return std::nullopt;
    std::string name = core::ascii_lower(trim_lws(v.substr(i, eq - i)));
    if (name.empty()) return std::nullopt;
    i = eq + 1;
    while (i < v.size() && is_lws(v[i])) ++i;
    std::string value;
    if (i < v.size() && v[i] == '"') {
      ++i;
      bool closed = false;
      while (i < v.size()) {
        char c = v[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < v.size() && (v[i] == '"' || v[i] == '\\')) c = v[i++];
        value += c;
      }
      if (!closed) return std::nullopt;
      while (i < v.size() && is_lws(v[i])) ++i;
      if (i < v.size() && v[i] != ';') return std::nullopt;
    } else {
      std::size_t end = v.find(';', i);
      if (end == std::string_view::npos) end = v.size();
      value = std::string(trim_lws(v.substr(i, end - i)));
      i = end;
    }
    params.emplace_back(std::move(name), std::move(value));
  }
  return std::pair{main, std::move(params)};
}

const std::string* find_param(const Params& params, std::string_view name) {
  for (const auto& [n, v] : params)
    if (n == name) return &v;
  return nullptr;
}

}  // namespace

std::optional<std::string> form_data_boundary(std::optional<std::string_view> content_type) {
  if (!content_type) return std::nullopt;
  auto parts = split_parameters(*content_type);
  if (!parts || !core::iequals_ascii(parts->first, "multipart/form-data")) return std::nullopt;
  const std::string* boundary = find_param(parts->second, "boundary");
  if (!boundary || !valid_boundary(*boundary)) return std::nullopt;
  return *boundary;
}

MultipartReader::MultipartReader(std::string boundary, std::string_view body)
    : delimiter_("\r\n--" + std::move(boundary)), body_(body), loaded_(true) {}

std::expected<MultipartReader, Response> MultipartReader::open(Request& request) {
  auto boundary = form_data_boundary(request.header("content-type"));
  if (!boundary) return std::unexpected(Response::text(400, std::string(kInvalidBoundaryText)));
  MultipartReader reader(std::move(*boundary), {});
  reader.request_ = &request;
  reader.loaded_ = false;
  return reader;
}

std::expected<void, std::string> MultipartReader::load_body() {
  if (loaded_) return {};
  loaded_ = true;
  auto body = request_->body();
  if (!body) {
    if (body.error() == BodyError::TooLarge)
      return std::unexpected("request body exceeds the limit of " +
                             std::to_string(request_->body_limit()) + " bytes");
    return std::unexpected(std::string("request body could not be read"));
  }
  body_ = *body;
  return {};
}

std::expected<std::optional<FormField>, std::string> MultipartReader::fail(std::string text) {
  error_ = text;
  return std::unexpected(std::move(text));
}

namespace {

// Whether "--boundary" at `at` (the delimiter less its line break) ends a delimiter line: it
// is followed by "--" (the close delimiter), or by blanks and a line break, or by the end of
// the body (a truncated body, refused when the next field is sought). A longer word that only
// begins with the boundary is data.
bool delimiter_line_at(std::string_view body, std::size_t at, std::size_t length) {
  std::size_t i = at + length;
  if (body.compare(i, 2, "--") == 0) return true;
  while (i < body.size() && is_lws(body[i])) ++i;
  return i == body.size() || body.compare(i, 2, "\r\n") == 0;
}

// The position of the line break before the next delimiter line at or after `from`.
std::size_t find_delimiter(std::string_view body, std::string_view delimiter, std::size_t from) {
  for (std::size_t at = body.find(delimiter, from); at != std::string_view::npos;
       at = body.find(delimiter, at + 1)) {
    if (delimiter_line_at(body, at + 2, delimiter.size() - 2)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::expected<std::optional<FormField>, std::string> MultipartReader::next_field() {
  if (error_) return std::unexpected(*error_);
  if (finished_) return std::nullopt;
  if (auto loaded = load_body(); !loaded) return fail(loaded.error());
  const std::string_view dash_boundary = std::string_view(delimiter_).substr(2);

  if (!started_) {
    // The first delimiter may open the body; anything before it is a preamble.
    if (body_.starts_with(dash_boundary) && delimiter_line_at(body_, 0, dash_boundary.size())) {
      pos_ = 0;
    } else {
      std::size_t at = find_delimiter(body_, delimiter_, 0);
      if (at == std::string_view::npos) return fail(std::string(kMalformedText));  // no delimiter at all
      pos_ = at + 2;
    }
    started_ = true;
  }
  data_pos_ = data_end_ = 0;

  // pos_ is at "--boundary" of a delimiter line.
  std::size_t i = pos_ + dash_boundary.size();
  if (body_.compare(i, 2, "--") == 0) {
    finished_ = true;  // the close delimiter; what follows is an epilogue
    return std::nullopt;
  }
  while (i < body_.size() && is_lws(body_[i])) ++i;
  if (body_.compare(i, 2, "\r\n") != 0)
    return fail(std::string(kMalformedText));  // cut off after a delimiter
  i += 2;

  FormField field;
  std::size_t data_start;
  if (body_.compare(i, 2, "\r\n") == 0) {
    data_start = i + 2;  // a part without headers
  } else {
    std::size_t end = body_.find("\r\n\r\n", i);
    if (end == std::string_view::npos)
      return fail(std::string(kMalformedText));  // headers without their empty line
    std::string_view block = body_.substr(i, end - i);
    data_start = end + 4;
    for (std::string_view line : core::split(block, '\n')) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0 || is_lws(line[0]))
        return fail(std::string(kMalformedText));
      field.headers.push_back(
          {std::string(line.substr(0, colon)), std::string(trim_lws(line.substr(colon + 1)))});
    }
  }
  for (const auto& h : field.headers) {
    if (header_name_equals(h.name, "content-disposition")) {
      auto parts = split_parameters(h.value);
      if (!parts) return fail(std::string(kMalformedText));
      if (const std::string* name = find_param(parts->second, "name")) field.name = *name;
      if (const std::string* file = find_param(parts->second, "filename")) field.file_name = *file;
      break;
    }
  }
  for (const auto& h : field.headers) {
    if (header_name_equals(h.name, "content-type")) {
      field.content_type = h.value;
      break;
    }
  }

  std::size_t data_end = find_delimiter(body_, delimiter_, data_start);
  if (data_end == std::string_view::npos)
    return fail(std::string(kMalformedText));  // no closing delimiter
  data_pos_ = data_start;
  data_end_ = data_end;
  pos_ = data_end + 2;
  return field;
}

std::expected<std::string_view, std::string> MultipartReader::read_chunk(std::size_t max_bytes) {
  if (error_) return std::unexpected(*error_);
  std::size_t n = std::min(std::max<std::size_t>(max_bytes, 1), data_end_ - data_pos_);
  std::string_view piece = body_.substr(data_pos_, n);
  data_pos_ += n;
  return piece;
}

core::Status read_form(MultipartReader& form,
                       const std::function<core::Result<FormStep>(FormPart&)>& on_part,
                       const std::function<core::DomainError(std::string)>& fault) {
  while (true) {
    auto field = form.next_field();
    if (!field) return core::fail(fault(std::move(field.error())));
    if (!*field) return {};
    // The body is at hand whole: the field's data are one piece.
    auto data = form.read_chunk(std::string_view::npos);
    if (!data) return core::fail(fault(std::move(data.error())));
    FormPart part{std::move(**field), *data};
    KORVANTA_TRY(step, on_part(part));
    if (step == FormStep::Stop) return {};
  }
}

bool body_too_large(Request& request) {
  if (!request.body_read()) return false;
  auto body = request.body();
  return !body && body.error() == BodyError::TooLarge;
}

}  // namespace korvanta::http
