#pragma once
// The API's layer stack. From the outside in: five response headers (set only when absent),
// request tracing, CORS (preflights end here), authentication, request audit, then the route.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/router.h"

namespace korvanta::http {

struct CorsConfig {
  bool any_origin = false;           // the setting was "*" alone
  std::vector<std::string> origins;  // compared byte for byte with the "origin" header

  // Builds the configuration from the value of KORVANTA_CORS_ORIGINS (nullopt: unset). An item
  // "*" inside a list is an error.
  static std::expected<CorsConfig, std::string> from_value(std::optional<std::string_view> value);
  static std::expected<CorsConfig, std::string> from_env();
};

Layer cors_layer(CorsConfig config);
// Debug events on the way in and out, an error event for 5xx answers.
Layer tracing_layer();
// Adds the header when the response has none of that name.
Layer header_if_absent_layer(std::string name, std::string value);
// The same for several headers in one layer: each is added, in the order given, when the
// response has none of its name.
Layer headers_if_absent_layer(std::vector<Header> in_order);
// Chains layers (outermost first) around an innermost handler.
Handler compose(std::vector<Layer> outermost_first, Handler innermost);

struct ApiLayers {
  CorsConfig cors;
  // The slots of the two middlewares; an empty layer passes every request on.
  Layer authentication;
  Layer request_audit;
};

// The API router with its layers. A path that matches no route is left to the caller's fallback;
// a path that exists with other methods only answers 405 with "allow".
class Api {
 public:
  Api(Router routes, ApiLayers layers);
  std::optional<Response> handle(Request& req) const;
  // The body limit of the route the request goes to (the default when none).
  std::size_t body_limit(const Request& req) const;
  std::string spool_directory(const Request& req) const;
  // What the layers in front of the route answer before the body is sent: nullopt when they
  // let the request on to its route (or no route has its path), else their refusal. The request
  // audit, which only follows a route's answer, does not take part.
  std::optional<Response> admit(Request& req) const;
  // The refusal of a caller that the route needs and the request's headers do not identify
  // (401 from the layers in front of the route), else nullopt. Runs those layers on the request
  // itself, so that the caller they identify is kept with it for its handling.
  std::optional<Response> refuse_unidentified(Request& req) const;
  const Router& router() const { return routes_; }
  // True when a route of the API has the request's path (with any method).
  bool has_path(const Request& req) const { return match(req).found; }

 private:
  // The request's match, made on the first call and kept on the request.
  RouteMatch& match(const Request& req) const;
  Response run(std::size_t i, std::size_t end, Request& req, const Handler& inner) const;
  // Runs the layers in front of the route (`m` has one) on the request: nullopt when they let
  // it on, else their refusal.
  std::optional<Response> run_admission(Request& req, const RouteMatch& m) const;
  Router routes_;
  std::vector<Layer> layers_;  // outermost first
  std::size_t admission_layers_ = 0;  // the layers before the request audit
};

}  // namespace korvanta::http
