#include "auth/routes.h"

#include <variant>

#include "auth/identity.h"
#include "auth/local_request.h"
#include "auth/login.h"
#include "auth/password_hash.h"
#include "auth/sessions.h"
#include "auth/setup.h"
#include "auth/totp_service.h"
#include "http/error_response.h"
#include "http/rate_limiter.h"
#include "integrations/context.h"
#include "json/json.h"
#include "json/request.h"

namespace korvanta::auth {

namespace {

template <class T>
http::Response answer(core::Result<T> r) {
  if (!r) return routes::error_to_response(std::move(r.error()));
  return http::Response::json(200, json::to_text(*r));
}
http::Response answer(core::Result<LoginAnswer> r) {
  if (!r) return routes::error_to_response(std::move(r.error()));
  return http::Response::json(200, std::visit([](const auto& a) { return json::to_text(a); }, *r));
}

// A handler of a body record: the body is read (or refused in plain text) before f runs.
template <class Body, class F>
http::Handler with_body(F f) {
  return [f = std::move(f)](http::Request& req) -> http::Response {
    auto body = json::read_request_body<Body>(req);
    if (!body) return std::move(body.error());
    return answer(f(req, *body));
  };
}
template <class F>
http::Handler plain(F f) {
  return [f = std::move(f)](http::Request& req) -> http::Response { return answer(f(req)); };
}

// The TOTP secrets are sealed under the integrations master key.
core::Result<integrations::crypto::MasterKey> master_key(const app::AppState& s) {
  if (!s.integrations) return core::fail(core::DomainError::internal("master key not loaded"));
  return s.integrations->master_key;
}

}  // namespace

http::Router routes(const app::AppState& state) {
  const app::AppState s = state;
  // Made now, so that the first sign-in with an unknown name takes no longer than later ones.
  verify_against_dummy("");
  http::Router r;
  r.post("/login", with_body<LoginRequest>([s](http::Request& req, const LoginRequest& b) {
    return login(s.pool, *s.login_limiter, client_ip(req), b);
  }));
  r.post("/logout", plain([s](http::Request& req) -> core::Result<StatusAnswer> {
    logout(s.pool, session_token(req));
    return StatusAnswer{};
  }));
  auto me = plain([s](http::Request& req) { return session_info(s.pool, session_token(req)); });
  r.get("/me", me);
  r.get("/check", me);
  r.get("/mode", plain([s](http::Request& req) -> core::Result<ModeAnswer> {
    return mode(s.single_user, is_local_request(req));
  }));
  r.post("/auto-login", plain([s](http::Request& req) {
    return auto_login(s.pool, *s.login_limiter, s.single_user, is_local_request(req),
                      client_ip(req));
  }));
  r.get("/needs-setup", plain([s](http::Request& req) {
    return needs_setup(s.pool, is_local_request(req));
  }));
  r.post("/setup", with_body<SetupBody>([s](http::Request& req, const SetupBody& b) {
    return setup(s.pool, is_local_request(req), b);
  }));
  r.post("/totp/setup", with_body<TotpSetupBody>([s](http::Request& req, const TotpSetupBody& b)
                                                     -> core::Result<TotpSetupAnswer> {
    auto key = master_key(s);
    if (!key) return core::fail(std::move(key.error()));
    return totp_setup(s.pool, *key, totp_replay_guard(), session_token(req), b);
  }));
  r.post("/totp/verify", with_body<TotpVerifyBody>([s](http::Request& req,
                                                       const TotpVerifyBody& b)
                                                       -> core::Result<StatusMessage> {
    auto key = master_key(s);
    if (!key) return core::fail(std::move(key.error()));
    return totp_verify(s.pool, *key, totp_replay_guard(), session_token(req), b);
  }));
  r.post("/totp/disable", with_body<TotpDisableBody>([s](http::Request& req,
                                                         const TotpDisableBody& b) {
    return totp_disable(s.pool, session_token(req), b);
  }));
  r.post("/totp/login", with_body<TotpLoginBody>([s](http::Request&, const TotpLoginBody& b)
                                                     -> core::Result<TotpSignedIn> {
    auto key = master_key(s);
    if (!key) return core::fail(std::move(key.error()));
    return totp_login(s.pool, *s.login_limiter, totp_replay_guard(), *key, b);
  }));
  return r;
}

}  // namespace korvanta::auth
