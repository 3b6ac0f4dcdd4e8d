#pragma once
// The provider configuration and the sign-in through a provider: the services behind the five
// routes of /api/v1/oauth.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "auth/query_records.h"
#include "core/error.h"
#include "net/http_client.h"
#include "oauth/oidc_client.h"
#include "oauth/pending.h"
#include "oauth/records.h"
#include "state/app_state.h"

namespace korvanta::oauth {

struct SignInOptions {
  // The HTTP client of every provider call; tests add their CA file and resolve entries. The
  // address policy is always PublicOnly, whatever is set here.
  net::ClientOptions client;
  std::size_t pending_cap = 10'000;
  std::chrono::seconds pending_lifetime{600};
};

// What the routes of one router share for its whole life.
class SignInContext {
 public:
  explicit SignInContext(SignInOptions options);
  const net::HttpClient& http() const { return http_; }
  PendingSignIns& pending() { return pending_; }

 private:
  net::HttpClient http_;
  PendingSignIns pending_;
};

// The cookie that binds a pending sign-in to the browser that started it.
inline constexpr std::string_view kBindingCookie = "korvanta_oidc";
inline constexpr std::string_view kCallbackPath = "/api/v1/oauth/callback";

// Errors (Internal, the text as shown): "Invalid issuer URL: {}", "Invalid redirect URI: {}",
// "OIDC discovery error: {}".
core::Result<OidcClient> build_client(const net::HttpClient& http, std::string_view issuer_url,
                                      std::string_view client_id, std::string_view client_secret,
                                      std::string_view redirect_uri);

core::Result<ProviderList> list_providers(db::Pool pool);
core::Result<SavedProvider> save_provider(const state::AppState& state,
                                          const net::HttpClient& http,
                                          const SaveProviderBody& body);
core::Result<StatusAnswer> delete_provider(db::Executor& ex, std::string_view id);

struct LoginRedirect {
  std::string location;
  std::string binding;  // the new binding value, to be set as the cookie
  bool secure_cookie = false;
};
// Every start makes a fresh binding value: one the browser already carries may have been
// planted by another site to tie the victim's sign-in to the planter's.
core::Result<LoginRedirect> login(const state::AppState& state, SignInContext& context,
                                  const auth::OidcStartQuery& query);

struct CallbackAnswer {
  std::string html, content_security_policy;
};
core::Result<CallbackAnswer> callback(const state::AppState& state, SignInContext& context,
                                      const auth::OidcCallbackQuery& query,
                                      const std::optional<std::string>& binding);

}  // namespace korvanta::oauth
