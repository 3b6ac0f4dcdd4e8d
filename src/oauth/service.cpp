/*
 * Carries out the provider administration and the two steps of an OpenID Connect sign-in. login
 * builds a client for the provider, records the state, the PKCE verifier and a browser binding in
 * the context, and returns the redirect. callback takes that record back, exchanges the code for
 * claims, finds or creates the local user, and ends with a session and the page that hands it to
 * the browser. Provider secrets are stored under the master key and opened only to build a client.
 * Both steps must use the same SignInContext, since the record lives only in its memory.
 */
#include "oauth/service.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "auth/password_hash.h"
#include "auth/sessions.h"
#include "core/date.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/uuid.h"
#include "db/settings_store.h"
#include "json/json.h"
#include "state/app_state.h"
#include "oauth/issuer_rule.h"
#include "oauth/page.h"
#include "oauth/repository.h"
#include "master_key/secret_settings.h"

namespace korvanta::oauth {
namespace {

// The signed-in user as the sign-in page hands it to the browser application.
struct SignedInUser {
  std::string id;
  std::string username;
  std::string display_name;
  std::vector<std::string> groups;
  std::vector<std::string> companies;
};

}  // namespace
}  // namespace korvanta::oauth

namespace korvanta {
template <>
inline constexpr auto json::schema<oauth::SignedInUser> = json::record(
    "SignedInUser", json::req(&oauth::SignedInUser::id, "id"),
    json::req(&oauth::SignedInUser::username, "username"),
    json::req(&oauth::SignedInUser::display_name, "display_name"),
    json::req(&oauth::SignedInUser::groups, "groups"),
    json::req(&oauth::SignedInUser::companies, "companies"));
}  // namespace korvanta

namespace korvanta::oauth {
namespace {

// The associated data of the stored secret: a value copied into another column does not open.
constexpr std::string_view kSecretColumn = "client_secret";
// The redirect URI of the discovery check when a provider is saved; used for nothing else.
constexpr std::string_view kCheckRedirect = "http://127.0.0.1/callback";

std::shared_ptr<spdlog::logger> log() {
  static auto l = core::logger("korvanta_api::routes::oauth");
  return l;
}

// Borrowed from the state, and null when no master key is loaded; callers must handle the null.
const master_key::Key* master_key(const state::AppState& state) {
  return state.master_key ? &*state.master_key : nullptr;
}

// Without a key, a value marked "enc:" is an error, because passing it on would send ciphertext to
// the provider as the secret. A value without that mark is taken as plain text.
core::Result<std::string> open_secret(const state::AppState& state, std::string_view stored) {
  const auto* key = master_key(state);
  if (!key) {
    if (stored.starts_with("enc:"))
      return core::fail(core::DomainError::internal("The master key is not loaded"));
    return std::string(stored);
  }
  return master_key::decrypt_setting_value(*key, kSecretColumn, stored);
}

// Scopes are sent as one space-separated list, so "  openid   email " becomes "openid email". The
// cast to unsigned char is needed because isspace is undefined for negative values, which bytes
// above 127 can be.
std::string words_joined(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // False only when trailing white space ended the text, so no empty word is added.
    if (i > start) {
      if (!out.empty()) out.push_back(' ');
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// This server's own callback URL, from the setting public_base_url of company default. The
// request's Host header names whatever the caller wants, so it is never used for this.
core::Result<std::string> own_callback_url(const db::Pool& pool) {
  auto base = db::get_setting_strict(pool, "default", "public_base_url", "");
  if (!base) return core::fail(std::move(base.error()));
  std::string_view b = *base;
  while (b.ends_with('/')) b.remove_suffix(1);
  if (b.empty())
    return core::fail(core::DomainError::auth_failed(
        "OIDC client error: Invalid redirect URI: the setting public_base_url is not set"));
  return std::string(b) + std::string(kCallbackPath);
}

// login builds the state as provider, bar, UUID, so "sso|1234" gives "sso". Without a bar the
// whole text is returned.
std::string_view provider_of_state(std::string_view state) {
  return state.substr(0, state.find('|'));
}

}  // namespace

SignInContext::SignInContext(SignInOptions options)
    : http_([&] {
        // The policy is set on a copy before the HTTP client is built from it, so whatever the
        // caller's options say, issuer URLs are fetched from public addresses only.
        auto o = options.client;
        o.address_policy = net::AddressPolicy::PublicOnly;
        return o;
      }()),
      pending_(options.pending_cap, options.pending_lifetime) {}

// Building a client contacts the issuer, so this can fail for network reasons. Saving, login and
// callback each come through here and put their own error text on a failure.
core::Result<OidcClient> build_client(const net::HttpClient& http, std::string_view issuer_url,
                                      std::string_view client_id, std::string_view client_secret,
                                      std::string_view redirect_uri) {
  return OidcClient::build(http, issuer_url, client_id, client_secret, redirect_uri);
}

core::Result<ProviderList> list_providers(db::Pool db) {
  KORVANTA_TRY(items, repo::list_providers(db));
  return ProviderList{std::move(items)};
}

// The checks run from cheap to costly and the write comes last: URL rule, master key, secret,
// discovery, then the row. A failure at any step leaves the stored provider as it was.
core::Result<SavedProvider> save_provider(const state::AppState& state,
                                          const net::HttpClient& http,
                                          const SaveProviderBody& body) {
  if (auto ok = validate_issuer_url(body.issuer_url); !ok) return core::fail(std::move(ok.error()));
  const auto* key = master_key(state);
  // Needed even when the secret is kept, because the row is always written with a newly encrypted
  // value.
  if (!key) return core::fail(core::DomainError::internal("The master key is not loaded"));

  // Filled by position in the member order of ProviderRow, which differs from that of the body.
  // The empty braces are client_secret, set further down once discovery has succeeded.
  repo::ProviderRow row{body.id,
                        body.name,
                        body.issuer_url,
                        body.client_id,
                        {},
                        body.scopes.value_or("openid email profile"),
                        body.default_role.value_or("Boekhouder"),
                        body.enabled,
                        body.auto_create_users.value_or(false)};
  db::Pool& db = state.pool;
  std::string secret = body.client_secret;
  // The provider list never gives out the secret, so this marker lets a form save other changes
  // without it. The stored value is opened here, since both the discovery check and the new
  // encryption need the plain text.
  if (body.client_secret == "__KEEP__") {
    KORVANTA_TRY(stored, repo::stored_secret(db, body.id));
    if (!stored)
      return core::fail(core::DomainError::validation("error.oauth.provider_needs_secret"));
    auto plain = open_secret(state, *stored);
    if (!plain) return core::fail(std::move(plain.error()));
    secret = std::move(*plain);
  }

  auto client = build_client(http, body.issuer_url, body.client_id, secret, kCheckRedirect);
  if (!client) {
    // The cause goes to the log only; the caller gets one general message.
    log()->warn("OIDC discovery failed for '{}': {}", body.issuer_url, client.error().text());
    return core::fail(core::DomainError::validation("error.oauth.discovery_failed"));
  }

  // Uses the same column name as open_secret does when decrypting; were the two to differ, the
  // stored secret could not be opened again.
  row.client_secret = master_key::encrypt_setting_value(*key, kSecretColumn, secret);
  if (auto ok = repo::save_provider(db, row); !ok) return core::fail(std::move(ok.error()));
  return SavedProvider{"saved", body.id};
}

core::Result<StatusAnswer> delete_provider(db::Executor& db, std::string_view id) {
  KORVANTA_TRY(n, repo::delete_provider(db, id));
  // No row deleted means the id was unknown, so deleting the same provider twice answers "not
  // found" the second time.
  if (n == 0) return core::fail(core::DomainError::not_found("OAuthProvider", std::string(id)));
  return StatusAnswer{"deleted"};
}

core::Result<LoginRedirect> login(const state::AppState& state, SignInContext& context,
                                  const auth::OidcStartQuery& query) {
  db::Pool& db = state.pool;
  KORVANTA_TRY(provider, repo::enabled_provider(db, query.provider));
  if (!provider) return core::fail(core::DomainError::not_found("OAuth provider", query.provider));
  const auto& p = *provider;

  auto redirect = own_callback_url(state.pool);
  if (!redirect) return core::fail(std::move(redirect.error()));
  if (query.redirect_uri) {
    // A redirect URI named by the caller is accepted only when it is this server's own.
    auto asked = net::parse_url(*query.redirect_uri);
    if (!asked)
      return core::fail(core::DomainError::auth_failed(
          fmt::format("OIDC client error: Invalid redirect URI: {}", asked.error())));
    // Both URLs go through the same parser and their parsed texts are compared, not the raw
    // strings. Even when they match, the server's own URL is the one used from here on.
    auto own = net::parse_url(*redirect);
    if (!own || own->text != asked->text)
      return core::fail(core::DomainError::auth_failed(
          "OIDC client error: Invalid redirect URI: not this server's callback URL"));
  }
  auto secret = open_secret(state, p.client_secret);
  if (!secret) return core::fail(std::move(secret.error()));
  auto client = build_client(context.http(), p.issuer_url, p.client_id, *secret, *redirect);
  if (!client)
    return core::fail(core::DomainError::auth_failed(
        fmt::format("OIDC client error: {}", client.error().text())));

  // The provider id in front lets the callback find the provider again. The UUID makes each start
  // distinct, so two tabs of one browser hold separate entries.
  auto state_value = fmt::format("{}|{}", query.provider, core::new_uuid_v4());
  auto url = client->authorization_url(words_joined(p.scopes), state_value);
  LoginRedirect out;
  out.location = std::move(url);
  out.binding = new_binding();
  // Follows the scheme of the public URL: over plain http a browser may drop a cookie marked
  // Secure, and the callback would then find no binding.
  out.secure_cookie = redirect->starts_with("https://");
  // The callback builds a new client, so the verifier and redirect URI of this one must be kept:
  // the token exchange has to present the verifier behind the challenge sent here and the same
  // redirect URI. The entry is stored before the redirect is returned, so no callback can come too
  // early.
  context.pending().add(PendingSignIn{state_value, query.provider, client->pkce().verifier,
                                      client->redirect_uri(), core::now()},
                        out.binding);
  return out;
}

core::Result<CallbackAnswer> callback(const state::AppState& state, SignInContext& context,
                                      const auth::OidcCallbackQuery& query,
                                      const std::optional<std::string>& binding) {
  std::optional<PendingSignIn> pending;
  // Needs both the state from the query and the binding from the cookie. A successful take uses
  // the entry up, so if a later step fails, the user has to start again from login.
  if (query.state && binding) pending = context.pending().take(*query.state, *binding, core::now());
  if (!pending)
    return core::fail(core::DomainError::auth_failed(
        "OIDC sign-in state is unknown, used, expired or from another browser"));
  auto provider_id = std::string(provider_of_state(pending->state));

  db::Pool& db = state.pool;
  // Read afresh, so a provider that was disabled or deleted between the two steps ends the sign-in
  // here.
  KORVANTA_TRY(provider, repo::enabled_provider(db, provider_id));
  if (!provider) return core::fail(core::DomainError::auth_failed("Invalid OAuth provider in state"));
  const auto& p = *provider;
  auto secret = open_secret(state, p.client_secret);
  if (!secret) return core::fail(std::move(secret.error()));
  auto client = build_client(context.http(), p.issuer_url, p.client_id, *secret,
                             pending->redirect_uri);
  if (!client)
    return core::fail(core::DomainError::auth_failed(
        fmt::format("OIDC client error: {}", client.error().text())));

  auto claims = client->exchange_code(query.code, pending->verifier, pending->redirect_uri);
  if (!claims) {
    switch (claims.error().kind) {
      case ExchangeError::Kind::NoIdToken:
        return core::fail(core::DomainError::auth_failed("No ID token in response"));
      case ExchangeError::Kind::Unreadable:
        return core::fail(core::DomainError::auth_failed(
            fmt::format("Invalid ID token: {}", claims.error().message)));
      case ExchangeError::Kind::Failed:
        // Leaves the switch for the general message below; the other two kinds have returned with
        // their own.
        break;
    }
    return core::fail(core::DomainError::auth_failed(
        fmt::format("Token exchange failed: {}", claims.error().message)));
  }
  const auto& c = *claims;
  // The first that is present wins: name, then preferred user name, then the subject.
  const std::string display = c.name ? *c.name : c.preferred_username ? *c.preferred_username : c.subject;

  // Only provider and subject identify the account. A local user with the same e-mail address is
  // not linked by that alone.
  KORVANTA_TRY(linked, repo::linked_user(db, provider_id, c.subject));
  std::string user_id;
  if (linked) {
    user_id = *linked;
  } else if (!p.auto_create_users) {
    return core::fail(core::DomainError::auth_failed(fmt::format(
        "No local account linked to this SSO account ({}). Ask the administrator to link your "
        "account.",
        c.subject)));
  } else {
    // A password nobody is told: the user signs in only through the provider until one is set.
    auto hash = auth::hash_password(core::new_uuid_v4());
    // The hash is made before the transaction opens, so that its computation does not hold the
    // database's write lock.
    if (!hash) return core::fail(std::move(hash.error()));
    user_id = core::new_uuid_v4();
    // The user and its link are written together: a user without its link could never sign
    // in through the provider again, and would block the name.
    auto tx = state.pool.begin_immediate();
    if (!tx) return core::fail(db::to_storage_error(std::move(tx.error())));
    // The user name is the e-mail address, or the subject when the provider sent none. Neither
    // insert takes effect before the commit below.
    if (auto ok = repo::insert_user(*tx, {user_id, c.email.value_or(c.subject), *hash, display,
                                          p.default_role});
        !ok)
      return core::fail(std::move(ok.error()));
    if (auto ok = repo::insert_link(*tx, provider_id, c.subject, user_id, c.email); !ok)
      return core::fail(std::move(ok.error()));
    if (auto ok = tx->commit(); !ok) return core::fail(db::to_storage_error(std::move(ok.error())));
    // Written after the commit, so a creation that failed leaves no entry saying that it happened.
    audit::write_entry(state.pool, "system", "oauth_create", "user", user_id,
                       fmt::format("Auto-created via {}: {}", provider_id, display));
  }

  // A deactivated user gets no session, whichever way it would sign in.
  KORVANTA_TRY(active, repo::user_active(db, user_id));
  if (!active || !*active)
    return core::fail(core::DomainError::auth_failed("error.auth.account_deactivated"));

  // A sign-on never waits for a TOTP code: the provider did the authentication.
  KORVANTA_TRY(session_id, auth::create_session(state.pool, user_id, /*verified=*/true));
  KORVANTA_TRY(names, repo::user_names(db, user_id));
  KORVANTA_TRY(companies, auth::user_company_ids(state.pool, user_id));
  auto groups = auth::user_group_names(state.pool, user_id);
  audit::write_entry(state.pool, "system", "oauth_login", "user", user_id,
                     fmt::format("via {}", provider_id));

  const SignedInUser user{user_id, std::move(names.username),
                          std::move(names.display_name), std::move(groups),
                          std::move(companies)};
  // The user goes in as JSON text, which the page escapes for its script, so a display name with
  // quotes or tags stays data.
  auto page = sign_in_page(session_id, json::to_text(user));
  return CallbackAnswer{std::move(page.html), std::move(page.content_security_policy)};
}

}  // namespace korvanta::oauth
