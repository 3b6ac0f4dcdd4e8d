/*
 * Builds the route table for user administration, invitations, own accounts and API keys. Each
 * entry joins a path to a key or to a stated reason for having none, and to a small lambda that
 * takes the pool and the caller from the Call, adds the parsed query or body, and returns the
 * result of one domain function. Rules such as password length or the last administrator are kept
 * in those functions, not here. The sign-in limiter is the one object that handlers hold between
 * requests; the rest comes in with each call.
 */
#include "users/routes.h"

#include <memory>

#include "users/api_keys.h"
#include "routes/identity.h"
#include "users/invitations.h"
#include "users/own_account.h"
#include "auth/query_records.h"
#include "users/user_admin.h"
#include "auth/sign_in_limiter.h"
#include "state/app_state.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::users {

namespace {

using routes::Call;
using routes::None;

// None of these routes works on one company's data: the company guard is off, and the
// administrative ones are guarded by their installation key.
constexpr routes::RouteSettings kUserRoutesNoCompany{.company_guard = false};

// Names who acts, for the audit entries and for the sessions that must survive. The token of the
// request becomes Actor::session_id, which the password changes leave out when they end the user's
// sessions; without it, administrators who set their own password here would log themselves out.
Actor actor_of(const Call& call) {
  return Actor{call.caller.user_id, routes::session_token(call.request)};
}

}  // namespace

// The two handlers that need the limiter capture the shared_ptr by value, so it lives as long as
// they do, even when it was made here. In that case each call of this function starts with fresh
// counts.
http::Router routes(const state::AppState& state) {
  // The login limiter counts the public reset routes too, each in a table of its own; a state
  // without one gets its own.
  std::shared_ptr<auth::SignInLimiter> limiter =
      state.login_limiter ? state.login_limiter : std::make_shared<auth::SignInLimiter>(5, 15);
  // Guards the /users routes and /invite-client; the API-key routes ask for a key of their own.
  const auto users = routes::installation_key("admin.users");
  const auto keys = routes::installation_key("admin.api_keys");
  const auto is_public = routes::no_key("public: the token or the address is all it has");
  // No key is checked for these routes, so each handler must find the user through
  // own_session_user before it touches an account.
  const auto own = routes::no_key("the caller's own account, found by the session");

  // The first template argument is the query record and the second the body; None fills the
  // query's place for post and put.
  return routes::table(state, {
      // ---- users
      routes::get<queries::CompanyQuery>("/users", users,
          [](const Call& c, const queries::CompanyQuery&) { return list_users(c.state.pool); },
          kUserRoutesNoCompany),
      routes::post<None, CreateUserBody>("/users", users,
          [](const Call& c, const None&, const CreateUserBody& b) {
            // Companies left out stand for ["default"], while an empty list adds no company and
            // therefore no group, as groups are joined per company.
            return create_user(c.state.pool, b);
          },
          kUserRoutesNoCompany),
      routes::put<None, UpdateUserBody>("/users/update", users,
          [](const Call& c, const None&, const UpdateUserBody& b) {
            return update_user(c.state.pool, actor_of(c), b);
          },
          kUserRoutesNoCompany),
      routes::del<queries::IdQuery>("/users/delete", users,
          [](const Call& c, const queries::IdQuery& q) {
            // The temporary string from value_or lives until the call has returned, long enough
            // for the string_view parameter.
            return delete_user(c.state.pool, actor_of(c), q.id.value_or(""));
          },
          kUserRoutesNoCompany),
      routes::put<None, SetCompaniesBody>("/users/companies", users,
          [](const Call& c, const None&, const SetCompaniesBody& b) {
            // The list replaces the old one, so it must name the companies to keep as well as the
            // new ones.
            return set_user_companies(c.state.pool, actor_of(c), b);
          },
          kUserRoutesNoCompany),
      routes::put<None, SetUserGroupsBody>("/users/groups", users,
          [](const Call& c, const None&, const SetUserGroupsBody& b) {
            // Replaces the memberships within one company; a body without company_id means
            // "default".
            return set_user_groups(c.state.pool, actor_of(c), b);
          },
          kUserRoutesNoCompany),
      routes::put<None, ChangePasswordBody>("/users/password", users,
          [](const Call& c, const None&, const ChangePasswordBody& b) {
            return set_user_password(c.state.pool, actor_of(c), b);
          },
          kUserRoutesNoCompany),
      routes::put<None, AdminResetPasswordBody>("/users/reset-password", users,
          [](const Call& c, const None&, const AdminResetPasswordBody& b) {
            // The new password is generated, stored only as a hash and returned in this answer,
            // from which the administrator has to pass it on.
            return reset_user_password(c.state.pool, actor_of(c), b.user_id);
          },
          kUserRoutesNoCompany),
      // ---- invitations
      routes::post<None, InviteClientBody>("/invite-client", users,
          [](const Call& c, const None&, const InviteClientBody& b) {
            return invite_client(c.state.pool, state::master_key_of(c.state), actor_of(c),
                                 b);
          },
          kUserRoutesNoCompany),
      routes::get<auth::TokenQuery>("/invite-info", is_public,
          [](const Call& c, const auth::TokenQuery& q) { return invite_info(c.state.pool, q.token); },
          kUserRoutesNoCompany),
      routes::post<None, AcceptInviteBody>("/accept-invite", is_public,
          [](const Call& c, const None&, const AcceptInviteBody& b) {
            return accept_invite(c.state.pool, b);
          },
          kUserRoutesNoCompany),
      // ---- own account and reset by mail
      routes::put<None, ChangeOwnPasswordBody>("/change-own-password", own,
          [](const Call& c, const None&,
             const ChangeOwnPasswordBody& b) -> core::Result<AccountStatus> {
            // A failure here returns at once, before any password is looked at. The user comes
            // from the session, as the body has no user id.
            KORVANTA_TRY(user, routes::own_session_user(c.caller, c.request));
            return change_own_password(c.state.pool, {user, c.caller.session_id}, b);
          },
          kUserRoutesNoCompany),
      routes::put<None, ChangeLocaleBody>("/change-own-locale", own,
          [](const Call& c, const None&,
             const ChangeLocaleBody& b) -> core::Result<LocaleChanged> {
            KORVANTA_TRY(user, routes::own_session_user(c.caller, c.request));
            return change_own_locale(c.state.pool, user, b);
          },
          kUserRoutesNoCompany),
      routes::post<None, ForgotPasswordBody>("/forgot-password", is_public,
          [limiter](const Call& c, const None&, const ForgotPasswordBody& b) {
            // The address is what the limiter counts by, so it is worked out with the list of
            // trusted proxies.
            return forgot_password(c.state.pool, state::master_key_of(c.state),
                                   limiter->forgot_requests,
                                   routes::client_ip(c.request, routes::trusted_proxies(c.state)), b);
          },
          kUserRoutesNoCompany),
      routes::post<None, ResetPasswordTokenBody>("/reset-password-token", is_public,
          [limiter](const Call& c, const None&, const ResetPasswordTokenBody& b) {
            return reset_password_with_code(c.state.pool, limiter->reset_requests,
                                            routes::client_ip(c.request, routes::trusted_proxies(c.state)), b);
          },
          kUserRoutesNoCompany),
      // ---- API keys
      routes::get<queries::CompanyQuery>("/api-keys", keys,
          [](const Call& c, const queries::CompanyQuery& q) {
            return list_api_keys(c.state.pool, q.company_id);
          },
          kUserRoutesNoCompany),
      routes::post<None, CreateApiKeyBody>("/api-keys", keys,
          [](const Call& c, const None&, const CreateApiKeyBody& b) {
            // Takes the whole caller, where the other administrative changes take an Actor.
            return create_api_key(c.state.pool, c.caller, b);
          },
          kUserRoutesNoCompany),
      routes::del<queries::IdQuery>("/api-keys/revoke", keys,
          [](const Call& c, const queries::IdQuery& q) {
            return revoke_api_key(c.state.pool, actor_of(c), q.id.value_or(""));
          },
          kUserRoutesNoCompany),
  });
}

}  // namespace korvanta::users
