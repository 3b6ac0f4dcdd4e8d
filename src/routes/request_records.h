#pragma once
// Reading a route's body record and query record straight from an HTTP request; a refusal
// comes back as the plain-text response to send instead of calling the handler.

#include <expected>
#include <optional>

#include "http/request.h"
#include "http/response.h"
#include "json/body.h"
#include "json/query.h"

namespace korvanta::routes {

http::Response to_response(const json::BodyRejection& rejection);
http::Response to_response(const json::QueryRefusal& refusal);

// The content-type gate, then the body (read only past the gate), or the refusal. A JSON body
// is capped at `limit`: the common 2 MiB unless the route declares a larger JSON limit.
std::expected<std::string_view, json::BodyRejection> json_body_bytes(
    http::Request& request, std::size_t limit = json::kBodyLimit);

template <class T>
std::expected<T, http::Response> read_request_body(http::Request& request,
                                                   std::size_t limit = json::kBodyLimit) {
  auto bytes = json_body_bytes(request, limit);
  if (!bytes) return std::unexpected(to_response(bytes.error()));
  auto v = json::parse_json_body<T>(*bytes, limit);  // json_body_bytes has passed the content type
  if (!v) return std::unexpected(to_response(v.error()));
  return std::move(*v);
}

// For the one route whose body is optional: any refusal means no record.
template <class T>
std::optional<T> read_optional_request_body(http::Request& request) {
  auto v = read_request_body<T>(request);
  if (!v) return std::nullopt;
  return std::move(*v);
}

template <json::RecordType T>
std::expected<T, http::Response> read_request_query(const http::Request& request) {
  auto v = json::read_query<T>(request.query());
  if (!v) return std::unexpected(to_response(v.error()));
  return std::move(*v);
}

inline json::QueryParamMap read_request_query_map(const http::Request& request) {
  return json::read_query_map(request.query());
}

}  // namespace korvanta::routes
