/*
 * Builds the layers around the API's routes and runs requests through them. A layer either answers
 * by itself or calls next and may adjust the response on its way out. Api matches a request once
 * and keeps the result on it, then runs the whole stack around the route's handler (handle) or
 * only the front part around a placeholder (admit, refuse_unidentified). handle moves the
 * parameters out of the kept match, so the admission calls have to come before it.
 */
#include "http/layers.h"

#include <chrono>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "core/text.h"
#include "core/log.h"

namespace korvanta::http {

namespace {

// Bytes a header value may not carry: controls other than tab, and DEL.
bool valid_header_value(std::string_view v) {
  // Read as unsigned, since bytes from 0x80 up could otherwise be negative and pass for control
  // characters.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

const std::vector<std::string>& default_origins() {
  static const std::vector<std::string> o = {"http://localhost", "http://localhost:8080",
                                             "http://127.0.0.1", "http://127.0.0.1:8080"};
  return o;
}

constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

}  // namespace

std::expected<CorsConfig, std::string> CorsConfig::from_value(std::optional<std::string_view> value) {
  std::string raw;
  // Text that is not valid UTF-8 leaves raw empty and so ends up with the defaults, like an unset
  // value.
  if (value && core::is_valid_utf8(*value)) raw = core::trim(*value);
  CorsConfig c;
  if (raw == "*") {
    c.any_origin = true;
    return c;
  }
  if (raw.empty()) {
    c.origins = default_origins();
    return c;
  }
  for (std::string_view piece : core::split(raw, ',')) {
    std::string item = core::trim(piece);
    // As a list item the star would be compared literally and match no real origin, so it is
    // reported instead of kept.
    if (item == "*")
      return std::unexpected("\"*\" is only allowed as the whole value, not inside a list");
    if (!item.empty() && valid_header_value(item)) c.origins.push_back(std::move(item));
  }
  return c;
}

std::expected<CorsConfig, std::string> CorsConfig::from_env() {
  // getenv gives null for an unset variable, which must not reach the string_view constructor.
  const char* v = std::getenv("KORVANTA_CORS_ORIGINS");
  return from_value(v ? std::optional<std::string_view>(v) : std::nullopt);
}

Layer cors_layer(CorsConfig config) {
  return [config = std::move(config)](Request& req, const Next& next) {
    std::optional<std::string> allow_origin;
    if (config.any_origin) {
      allow_origin = "*";
    } else if (auto origin = req.header("origin")) {
      for (const auto& o : config.origins)
        if (o == *origin) allow_origin = o;
    }
    Response res;
    // Every OPTIONS request is answered here without calling next, so authentication, audit and
    // the route do not see it. Preflights carry no credentials and would fail an authentication
    // check.
    if (req.method() == "OPTIONS") {
      res = Response(200);
      res.set_header("access-control-allow-methods", "*");
      res.set_header("access-control-allow-headers", "*");
    } else {
      res = next(req);
    }
    // An origin that is not listed is still served; its answer merely lacks this header, and the
    // browser then withholds it from the page.
    if (allow_origin) res.set_header("access-control-allow-origin", *allow_origin);
    res.add_header("vary", kVary);  // beside any vary of the handler
    return res;
  };
}

Layer tracing_layer() {
  return [log = core::logger("korvanta::http::trace")](Request& req, const Next& next) {
    auto start = std::chrono::steady_clock::now();
    // The span text is only built when an event will be written.
    auto span = [&req] {
      return fmt::format("request{{method={} uri={} version=HTTP/{}.{}}}", req.method(),
                         req.target(), req.version() / 10, req.version() % 10);
    };
    // Read once, because the finish and error events reuse the span text, which is filled only if
    // this was true at the start.
    const bool debug = log->should_log(spdlog::level::debug);
    std::string entered;
    if (debug) {
      entered = span();
      log->debug("{}: started processing request", entered);
    }
    Response res = next(req);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
    if (debug)
      log->debug("{}: finished processing request latency={} ms status={}", entered, ms,
                 res.status());
    if (res.status() >= 500 && res.status() <= 599 && log->should_log(spdlog::level::err))
      log->error("{}: response failed classification=Status code: {} latency={} ms",
                 debug ? entered : span(), res.status(), ms);
    return res;
  };
}

Layer header_if_absent_layer(std::string name, std::string value) {
  return [name = std::move(name), value = std::move(value)](Request& req, const Next& next) {
    // The inner layers and the handler run first, so a header they set wins over the one given
    // here.
    Response res = next(req);
    res.set_header_if_absent(name, value);
    return res;
  };
}

Layer headers_if_absent_layer(std::vector<Header> in_order) {
  return [headers = std::move(in_order)](Request& req, const Next& next) {
    Response res = next(req);
    for (const Header& h : headers) res.set_header_if_absent(h.name, h.value);
    return res;
  };
}

Handler compose(std::vector<Layer> outermost_first, Handler innermost) {
  Handler h = std::move(innermost);
  // Wraps from the inside out: for layers A, B and handler H, the first round makes B around H and
  // the second A around that, so A sees the request first.
  for (auto it = outermost_first.rbegin(); it != outermost_first.rend(); ++it) {
    if (!*it) continue;  // an empty slot passes through
    h = [layer = *it, inner = std::move(h)](Request& req) { return layer(req, inner); };
  }
  return h;
}

Api::Api(Router routes, ApiLayers layers) : routes_(std::move(routes)) {
  layers_ = {
      // In the order they are added to the answer.
      headers_if_absent_layer({{"x-content-type-options", "nosniff"},
                               {"x-frame-options", "DENY"},
                               {"x-xss-protection", "1; mode=block"},
                               {"referrer-policy", "strict-origin-when-cross-origin"},
                               {"permissions-policy", "camera=(), microphone=(), geolocation=()"}}),
      tracing_layer(),
      cors_layer(std::move(layers.cors)),
  };
  // Empty slots are left out, as run calls each entry without checking it.
  if (layers.authentication) layers_.push_back(std::move(layers.authentication));
  // Taken before the audit is appended: 3 without authentication, 4 with it. A run that ends at
  // this index stops short of the audit.
  admission_layers_ = layers_.size();
  if (layers.request_audit) layers_.push_back(std::move(layers.request_audit));
}

Response Api::run(std::size_t i, std::size_t end, Request& req, const Handler& inner) const {
  if (i == end) return inner(req);
  // next refers to inner and to this run's frame, so a layer may call it only until it returns,
  // not store it for later.
  Next next = [this, i, end, &inner](Request& r) { return run(i + 1, end, r, inner); };
  return layers_[i](req, next);
}

RouteMatch& Api::match(const Request& req) const {
  if (RouteMatch* kept = req.kept_match(this)) return *kept;
  RouteMatch made;
  made.matcher = this;
  if (auto m = routes_.match(req.method(), req.path())) {
    // found with a null route means that the path exists for other methods only; allow then
    // supplies the header of the 405.
    made.found = true;
    made.route = m->route;
    made.allow = std::move(m->allow);
    made.params = std::move(m->params);
  }
  return req.keep_match(std::move(made));
}

std::size_t Api::body_limit(const Request& req) const {
  const RouteMatch& m = match(req);
  return m.route ? m.route->options.body_limit : kDefaultBodyLimit;
}

std::string Api::spool_directory(const Request& req) const {
  const RouteMatch& m = match(req);
  return m.route ? m.route->options.spool_directory : std::string();
}

std::optional<Response> Api::admit(Request& req) const {
  const RouteMatch& m = match(req);
  if (!m.found) return std::nullopt;
  // A path that takes other methods only is refused as its answer would be.
  if (!m.route) return handle(req);
  return run_admission(req, m);
}

std::optional<Response> Api::run_admission(Request& req, const RouteMatch& m) const {
  // The match is const here and keeps its parameters, which handle still needs when the request
  // goes on.
  req.set_params(m.params);
  req.set_body_limit(m.route->options.body_limit);
  // The flag, not the 204, tells that the layers let the request through; a layer could answer 204
  // on its own.
  bool passed = false;
  Handler reached = [&passed](Request&) {
    passed = true;
    return Response(204);
  };
  Response res = run(0, admission_layers_, req, reached);
  if (passed) return std::nullopt;
  return res;
}

std::optional<Response> Api::refuse_unidentified(Request& req) const {
  const RouteMatch& m = match(req);
  // Paths without a route for the method are answered once the body is in, as before.
  if (!m.route) return std::nullopt;
  auto refusal = run_admission(req, m);
  // Other refusals, a 403 for example, are dropped here; the layers run again in handle and give
  // their answer there.
  if (!refusal || refusal->status() != 401) return std::nullopt;
  return refusal;
}

std::optional<Response> Api::handle(Request& req) const {
  RouteMatch& m = match(req);
  if (!m.found) return std::nullopt;
  const Route* route = m.route;
  req.set_params(std::move(m.params));
  if (route) {
    req.set_body_limit(route->options.body_limit);
  }
  std::string allow = std::move(m.allow);
  // The route was matched before the layers ran; the innermost step answers with it, or with
  // 405 when the path exists for other methods only.
  Handler dispatch = [route, &allow](Request& r) -> Response {
    if (route) {
      // A handler that throws has a bug; its answer is still the 500 record, through every
      // layer.
      try {
        return route->handler(r);
      } catch (const std::exception& e) {
        core::logger("korvanta::http")->error("handler of {} {} failed: {}", r.method(),
                                               route->path, e.what());
      } catch (...) {
        core::logger("korvanta::http")->error("handler of {} {} failed", r.method(), route->path);
      }
      return Response::internal_error();
    }
    // Sent from the innermost step, so a caller whom authentication turns away gets that refusal
    // instead of the 405.
    Response res(405);
    res.set_header("allow", allow);
    return res;
  };
  return run(0, layers_.size(), req, dispatch);
}

}  // namespace korvanta::http
