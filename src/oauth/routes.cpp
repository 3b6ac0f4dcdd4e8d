/*
 * Binds the provider and sign-in endpoints to the service functions and turns the results of the
 * two sign-in steps into HTTP responses. One SignInContext is created per router and shared by the
 * handlers, which is how the callback finds what the login recorded. The browser's half of that
 * record travels in a cookie that the login sets and the callback reads.
 */
#include "oauth/routes.h"

#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::oauth {
namespace {

// The value of the binding cookie, when the request carries one.
std::optional<std::string> binding_cookie(const http::Request& req) {
  // A request may carry several Cookie headers, and each may hold several pairs. From "a=1; b=2"
  // the loop takes "a=1", then " b=2", whose leading space is stripped before the name is
  // compared.
  for (auto header : req.header_values("cookie")) {
    while (!header.empty()) {
      auto semi = header.find(';');
      auto part = header.substr(0, semi);
      header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
      while (part.starts_with(' ')) part.remove_prefix(1);
      auto eq = part.find('=');
      // The whole name must match, and the first match wins. The value is everything after the
      // first "=", so further "=" signs stay in it.
      if (eq != std::string_view::npos && part.substr(0, eq) == kBindingCookie)
        return std::string(part.substr(eq + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

http::Router routes(const state::AppState& state, SignInOptions options) {
  // Held by shared_ptr because the handlers outlive this function; the three that capture it use
  // the same HTTP client and the same pending store.
  auto context = std::make_shared<SignInContext>(std::move(options));
  const routes::RouteSettings no_company{.company_guard = false};

  auto list = [](const routes::Call& call) { return list_providers(call.state.pool); };
  auto save = [context](const routes::Call& call, const routes::None&,
                        const SaveProviderBody& body) {
    return save_provider(call.state, context->http(), body);
  };
  auto remove = [](const routes::Call& call, const queries::IdQuery& q) {
    // A request without an id is treated as one with an empty id, and answers "not found" when no
    // row was deleted.
    return delete_provider(call.state.pool, q.id.value_or(""));
  };
  auto start = [context](const routes::Call& call,
                         const auth::OidcStartQuery& q) -> core::Result<http::Response> {
    auto r = login(call.state, *context, q);
    if (!r) return core::fail(std::move(r.error()));
    http::Response res(307);
    res.set_header("Location", r->location);
    // The redirect carries a state that works once and a fresh cookie, so a cached copy would be
    // useless or wrong for the next sign-in.
    res.set_header("Cache-Control", "no-store");
    // Max-Age equals the lifetime of the pending entry, so a 600-second lifetime gives Max-Age=600
    // and the two run out together. SameSite has to be Lax: the provider sends the browser back by
    // a cross-site top-level navigation, on which a Strict cookie would be withheld and the
    // callback would fail.
    res.add_header("Set-Cookie",
                   std::string(kBindingCookie) + "=" + r->binding +
                       "; Path=/api/v1/oauth; Max-Age=" +
                       std::to_string(context->pending().lifetime().count()) +
                       "; HttpOnly; SameSite=Lax" + (r->secure_cookie ? "; Secure" : ""));
    return res;
  };
  auto finish = [context](const routes::Call& call,
                          const auth::OidcCallbackQuery& q) -> core::Result<http::Response> {
    auto r = callback(call.state, *context, q, binding_cookie(call.request));
    if (!r) return core::fail(std::move(r.error()));
    http::Response res(200);
    res.set_header("Content-Type", "text/html; charset=utf-8");
    res.set_header("Content-Security-Policy", r->content_security_policy);
    // The body holds the new session id, so it must not be kept in any cache.
    res.set_header("Cache-Control", "no-store");
    res.set_body(std::move(r->html));
    return res;
  };

  return routes::table(state, {
      routes::get("/providers", routes::no_key("the sign-in page lists them before any login"),
                  list, no_company),
      routes::post<routes::None, SaveProviderBody>(
          "/providers", routes::installation_key("admin.settings"), save, no_company),
      routes::del<queries::IdQuery>("/providers/delete",
                                    routes::installation_key("admin.settings"), remove,
                                    no_company),
      routes::get<auth::OidcStartQuery>("/login", routes::no_key("starts a sign-in"), start,
                                        no_company),
      routes::get<auth::OidcCallbackQuery>("/callback", routes::no_key("ends a sign-in"),
                                           finish, no_company),
  });
}

}  // namespace korvanta::oauth
