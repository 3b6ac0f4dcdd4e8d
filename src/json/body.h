#pragma once
// The request-body reader: the content-type gate, the size limit, and the reading of the
// body into the route's record, with the plain-text refusals.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/record.h"

namespace korvanta::json {

inline constexpr std::size_t kBodyLimit = 2'097'152;

enum class RejectionKind {
  UnsupportedContentType,  // 415
  BodyTooLarge,            // 413
  BodyUnreadable,          // 400
  MalformedJson,           // 400
  InvalidRecord,           // 422
};

// A refused body: answered with `status`, the content type "text/plain; charset=utf-8" and
// `text` as the whole body; the handler is not called.
struct BodyRejection {
  RejectionKind kind;
  int status;
  std::string text;

  static BodyRejection unsupported_content_type();
  static BodyRejection too_large();
  static BodyRejection unreadable(std::string_view transport_error);
  static BodyRejection from_fault(const Fault& fault);
};

inline constexpr std::string_view kPlainTextContentType = "text/plain; charset=utf-8";

std::string_view kind_name(RejectionKind kind);

// application/json, any application/...+json, parameters allowed, case-insensitive; the value
// must be printable ASCII or tab.
bool is_json_content_type(std::optional<std::string_view> content_type);

// Logs the refusal at trace level ("rejecting request", status and kind) and hands it back.
BodyRejection log_rejection(BodyRejection rejection);

// Reads the route's record from a buffered body whose content type has already passed the gate.
// `limit`: the common cap, or the larger one a route declares for its JSON body.
template <class T>
std::expected<T, BodyRejection> parse_json_body(std::string_view body,
                                                std::size_t limit = kBodyLimit) {
  if (body.size() > limit) return std::unexpected(log_rejection(BodyRejection::too_large()));
  Reader r(body);
  T v{};
  if (!Kind<T>::read(r, v))
    return std::unexpected(log_rejection(BodyRejection::from_fault(r.fault())));
  return v;
}

// Reads the route's record from the first content-type header (nullopt when absent) and the
// buffered body.
template <class T>
std::expected<T, BodyRejection> read_json_body(std::optional<std::string_view> content_type,
                                               std::string_view body) {
  if (!is_json_content_type(content_type))
    return std::unexpected(log_rejection(BodyRejection::unsupported_content_type()));
  return parse_json_body<T>(body);
}

// The optional form: any refusal means there is no record, and the route goes on.
template <class T>
std::optional<T> read_optional_json_body(std::optional<std::string_view> content_type,
                                         std::string_view body) {
  auto v = read_json_body<T>(content_type, body);
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace korvanta::json
