#include "auth/routes.h"

#include "routes/identity.h"
#include "auth/local_request.h"
#include "auth/login.h"
#include "auth/password_hash.h"
#include "auth/sessions.h"
#include "auth/setup.h"
#include "auth/sign_in_limiter.h"
#include "auth/totp_service.h"
#include "state/app_state.h"
#include "routes/route.h"

namespace korvanta::auth {

namespace {

using routes::Call;
using routes::None;

// The routes of this router work on the installation's users, not on a company's data.
constexpr routes::RouteSettings kNoCompany{.company_guard = false};
// The second sign-in step reads a session id and a six-digit code: a body much larger than that
// is refused while it arrives, so that an unauthenticated caller cannot make the server hold it.
constexpr std::size_t kTotpLoginBodyLimit = 1024;
constexpr routes::RouteSettings kTotpLogin{.company_guard = false,
                                           .body_limit = kTotpLoginBodyLimit,
                                           .json_body_limit = kTotpLoginBodyLimit};
// A name and a password: 64 KiB is far beyond both, and keeps an unauthenticated caller from
// making the server read megabytes per attempt.
constexpr std::size_t kLoginBodyLimit = 64 * 1024;
constexpr routes::RouteSettings kLogin{.company_guard = false,
                                       .body_limit = kLoginBodyLimit,
                                       .json_body_limit = kLoginBodyLimit};

core::Result<SignInLimiter*> login_limiter(const Call& c) {
  if (!c.state.login_limiter) return core::fail(core::DomainError::internal("no login limiter"));
  return c.state.login_limiter.get();
}
// TOTP secrets are sealed under the master key.
core::Result<master_key::Key> master_key(const Call& c) {
  if (!c.state.master_key) return core::fail(core::DomainError::internal("no master key"));
  return *c.state.master_key;
}

core::Result<LoginAnswer> post_login(const Call& c, const None&, const LoginRequest& b) {
  auto limiter = login_limiter(c);
  if (!limiter) return core::fail(std::move(limiter.error()));
  return login(c.state.pool, **limiter, routes::client_ip(c.request, routes::trusted_proxies(c.state)), b);
}

core::Result<StatusAnswer> post_logout(const Call& c) {
  KORVANTA_CHECK(logout(c.state.pool, routes::session_token(c.request)));
  return StatusAnswer{};
}

// The gate read the session and the user's groups for this request: the answer reads nothing.
core::Result<SessionInfo> get_me(const Call& c) {
  KORVANTA_CHECK(routes::own_session_user(c.caller, c.request));
  if (!c.caller.session)
    return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  std::vector<std::string> groups;
  if (c.caller.groups) groups.assign(c.caller.groups->names.begin(), c.caller.groups->names.end());
  return session_info(*c.caller.session, std::move(groups));
}

core::Result<ModeAnswer> get_mode(const Call& c) {
  return mode(c.state.single_user, is_local_request(c.request, routes::trusted_proxies(c.state)));
}

core::Result<SignedIn> post_auto_login(const Call& c) {
  auto limiter = login_limiter(c);
  if (!limiter) return core::fail(std::move(limiter.error()));
  return auto_login(c.state.pool, **limiter, c.state.single_user, is_local_request(c.request, routes::trusted_proxies(c.state)),
                    routes::client_ip(c.request, routes::trusted_proxies(c.state)));
}

core::Result<NeedsSetupAnswer> get_needs_setup(const Call& c) {
  return needs_setup(c.state.pool, is_local_request(c.request, routes::trusted_proxies(c.state)));
}

core::Result<SetupAnswer> post_setup(const Call& c, const None&, const SetupBody& b) {
  return setup(c.state.pool, is_local_request(c.request, routes::trusted_proxies(c.state)), b);
}

core::Result<TotpSetupAnswer> post_totp_setup(const Call& c, const None&, const TotpSetupBody& b) {
  auto key = master_key(c);
  if (!key) return core::fail(std::move(key.error()));
  KORVANTA_TRY(user, routes::own_session_user(c.caller, c.request));
  return totp_setup(c.state.pool, *key, user, b);
}

core::Result<StatusMessage> post_totp_verify(const Call& c, const None&, const TotpVerifyBody& b) {
  auto key = master_key(c);
  if (!key) return core::fail(std::move(key.error()));
  KORVANTA_TRY(user, routes::own_session_user(c.caller, c.request));
  return totp_verify(c.state.pool, *key, user, b);
}

core::Result<StatusMessage> post_totp_disable(const Call& c, const None&,
                                              const TotpDisableBody& b) {
  KORVANTA_TRY(user, routes::own_session_user(c.caller, c.request));
  return totp_disable(c.state.pool, user, b);
}

core::Result<TotpSignedIn> post_totp_login(const Call& c, const None&, const TotpLoginBody& b) {
  auto limiter = login_limiter(c);
  if (!limiter) return core::fail(std::move(limiter.error()));
  auto key = master_key(c);
  if (!key) return core::fail(std::move(key.error()));
  return totp_login(c.state.pool, **limiter, routes::client_ip(c.request, routes::trusted_proxies(c.state)), *key, b);
}

}  // namespace

http::Router routes(const state::AppState& state) {
  // Made beside start-up, so that the first sign-in with an unknown name takes no longer than
  // later ones.
  prepare_dummy_hash();
  using routes::get;
  using routes::no_key;
  using routes::post;
  const auto pub = no_key("public: the caller has no session yet");
  const auto own = no_key("the caller's own session or account, as the session names it");
  return routes::table(
      state,
      {
          post<None, LoginRequest>("/login", pub, post_login, kLogin),
          post("/logout", own, post_logout, kNoCompany),
          get("/me", own, get_me, kNoCompany),
          get("/check", own, get_me, kNoCompany),
          get("/mode", pub, get_mode, kNoCompany),
          post("/auto-login", no_key("public: answered to a local request in single-user mode only"),
               post_auto_login, kNoCompany),
          get("/needs-setup", pub, get_needs_setup, kNoCompany),
          post<None, SetupBody>("/setup",
                                no_key("public: answered to a local request while no user exists"),
                                post_setup, kNoCompany),
          post<None, TotpSetupBody>("/totp/setup", own, post_totp_setup, kNoCompany),
          post<None, TotpVerifyBody>("/totp/verify", own, post_totp_verify, kNoCompany),
          post<None, TotpDisableBody>("/totp/disable", own, post_totp_disable, kNoCompany),
          post<None, TotpLoginBody>("/totp/login", pub, post_totp_login, kTotpLogin),
      });
}

}  // namespace korvanta::auth
