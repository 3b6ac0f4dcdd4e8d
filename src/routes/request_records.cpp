/*
 * Turns a request into the bytes of its JSON body or a refusal, judging content type first, then
 * size and the read itself, and turns body and query refusals into plain-text responses with the
 * same status and text.
 */
#include "routes/request_records.h"

namespace korvanta::routes {

http::Response to_response(const json::BodyRejection& rejection) {
  return http::Response::text(rejection.status, rejection.text);
}

http::Response to_response(const json::QueryRefusal& refusal) {
  return http::Response::text(refusal.status, refusal.text);
}

std::expected<std::string_view, json::BodyRejection> json_body_bytes(http::Request& request,
                                                                     std::size_t limit) {
  if (!json::is_json_content_type(request.header("content-type")))
    return std::unexpected(json::log_rejection(json::BodyRejection::unsupported_content_type()));
  // JSON bodies have their own limit, whatever the route allows other bodies.
  if (!request.body_read() && request.body_limit() > limit) request.set_body_limit(limit);
  // The limit has to be lowered before this call: once the body has been read, a smaller limit can
  // no longer stop an oversized one. A limit already below the JSON one stays as it is.
  auto body = request.body();
  if (!body) {
    if (body.error() == http::BodyError::TooLarge)
      return std::unexpected(json::log_rejection(json::BodyRejection::too_large()));
    return std::unexpected(
        json::log_rejection(json::BodyRejection::unreadable("error reading a body from connection")));
  }
  return *body;
}

}  // namespace korvanta::routes
