/*
 * Turns refused bodies and queries into text responses, and hands out the raw bytes of a JSON
 * body. The content type is checked first, so a body of the wrong type is refused without being
 * read here.
 */
#include "json/request.h"

namespace korvanta::json {

http::Response to_response(const BodyRejection& rejection) {
  return http::Response::text(rejection.status, rejection.text);
}

http::Response to_response(const QueryRefusal& refusal) {
  return http::Response::text(refusal.status, refusal.text);
}

std::expected<std::string_view, BodyRejection> json_body_bytes(http::Request& request) {
  if (!is_json_content_type(request.header("content-type")))
    return std::unexpected(log_rejection(BodyRejection::unsupported_content_type()));
  // JSON bodies have one limit on every route, whatever the route allows other bodies.
  if (!request.body_read() && request.body_limit() > kBodyLimit) request.set_body_limit(kBodyLimit);
  // A route limit already below kBodyLimit stays, and a body read earlier keeps the limit it was
  // read under.
  auto body = request.body();
  if (!body) {
    if (body.error() == http::BodyError::TooLarge)
      return std::unexpected(log_rejection(BodyRejection::too_large()));
    return std::unexpected(
        log_rejection(BodyRejection::unreadable("error reading a body from connection")));
  }
  return *body;
}

}  // namespace korvanta::json
