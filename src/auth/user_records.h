#pragma once
// The request records of user administration, invitations, password resets, API keys and the
// single-sign-on providers (/api/v1/auth, /api/v1/oauth). Passwords, codes, tokens and secrets
// are read as texts exactly as sent; the routes test them and never log them. Every body is
// read within the common 2 MiB JSON limit.

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::auth {

// POST /auth/users.
struct CreateUserBody {
  std::string username;
  std::string password;
  std::string display_name;
  std::optional<std::vector<std::string>> companies;  // none: company default alone
  std::vector<std::string> groups;
};

// POST /auth/api-keys.
struct CreateApiKeyBody {
  std::string name;
  std::string company_id;
  std::optional<std::string> user_id;  // none: the signed-in user
};

// PUT /auth/users/password: an administrator sets a user's password.
struct ChangePasswordBody {
  std::string user_id;
  std::string new_password;
};

// PUT /auth/users/companies: the user's whole company list.
struct SetCompaniesBody {
  std::string user_id;
  std::vector<std::string> companies;
};

// POST /auth/reset-password-token.
struct ResetPasswordTokenBody {
  std::string token;
  std::string new_password;
};

// POST /auth/accept-invite.
struct AcceptInviteBody {
  std::string token;
  std::string password;
};

// POST /auth/forgot-password.
struct ForgotPasswordBody {
  // Recipient of the reset mail: the handler sends only to a valid address without CR or LF.
  std::string email;
};

// PUT /auth/change-own-password.
struct ChangeOwnPasswordBody {
  std::string current_password;
  std::string new_password;
};

// PUT /auth/change-own-locale.
struct ChangeLocaleBody {
  std::string locale;  // a BCP-47 tag; the route tests it
};

// PUT /auth/users/update: absent or null members leave the stored values.
struct UpdateUserBody {
  std::string id;
  std::optional<std::string> display_name;
  std::optional<bool> active;
  // A future mail recipient: the handler stores only a valid address without CR or LF.
  std::optional<std::string> email;
};

// PUT /auth/users/groups: the user's groups in one company.
struct SetUserGroupsBody {
  std::string user_id;
  std::string company_id;
  std::vector<std::string> groups;
};

// PUT /auth/users/reset-password.
struct AdminResetPasswordBody {
  std::string user_id;
};

// POST /auth/invite-client.
struct InviteClientBody {
  std::string company_id;
  // Recipient of the invitation: the handler sends only to a valid address without CR or LF.
  std::string email;
  std::string display_name;
  std::optional<std::vector<std::string>> group_ids;  // none or empty: the group Klant
};

// POST /oauth/providers: one OpenID Connect provider.
struct SaveProviderBody {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  // Stored encrypted under the master key and never answered; "__KEEP__" keeps the stored one.
  std::string client_secret;
  std::optional<std::string> scopes;
  std::optional<bool> auto_create_users;
  std::optional<std::string> default_role;
};

}  // namespace korvanta::auth

namespace korvanta {

template <>
inline constexpr auto json::schema<auth::CreateUserBody> =
    json::record("CreateUserBody", json::req(&auth::CreateUserBody::username, "username"),
                 json::req(&auth::CreateUserBody::password, "password"),
                 json::req(&auth::CreateUserBody::display_name, "display_name"),
                 json::opt_tail(&auth::CreateUserBody::companies, "companies"),
                 json::def(&auth::CreateUserBody::groups, "groups"));
template <>
inline constexpr auto json::schema<auth::CreateApiKeyBody> =
    json::record("CreateApiKeyBody", json::req(&auth::CreateApiKeyBody::name, "name"),
                 json::req(&auth::CreateApiKeyBody::company_id, "company_id"),
                 json::opt(&auth::CreateApiKeyBody::user_id, "user_id"));
template <>
inline constexpr auto json::schema<auth::ChangePasswordBody> =
    json::record("ChangePasswordBody", json::req(&auth::ChangePasswordBody::user_id, "user_id"),
                 json::req(&auth::ChangePasswordBody::new_password, "new_password"));
template <>
inline constexpr auto json::schema<auth::SetCompaniesBody> =
    json::record("SetCompaniesBody", json::req(&auth::SetCompaniesBody::user_id, "user_id"),
                 json::req(&auth::SetCompaniesBody::companies, "companies"));
template <>
inline constexpr auto json::schema<auth::ResetPasswordTokenBody> =
    json::record("ResetPasswordTokenBody", json::req(&auth::ResetPasswordTokenBody::token, "token"),
                 json::req(&auth::ResetPasswordTokenBody::new_password, "new_password"));
template <>
inline constexpr auto json::schema<auth::AcceptInviteBody> =
    json::record("AcceptInviteBody", json::req(&auth::AcceptInviteBody::token, "token"),
                 json::req(&auth::AcceptInviteBody::password, "password"));
template <>
inline constexpr auto json::schema<auth::ForgotPasswordBody> =
    json::record("ForgotPasswordBody", json::req(&auth::ForgotPasswordBody::email, "email"));
template <>
inline constexpr auto json::schema<auth::ChangeOwnPasswordBody> =
    json::record("ChangeOwnPasswordBody",
                 json::req(&auth::ChangeOwnPasswordBody::current_password, "current_password"),
                 json::req(&auth::ChangeOwnPasswordBody::new_password, "new_password"));
template <>
inline constexpr auto json::schema<auth::ChangeLocaleBody> =
    json::record("ChangeLocaleBody", json::req(&auth::ChangeLocaleBody::locale, "locale"));
template <>
inline constexpr auto json::schema<auth::UpdateUserBody> =
    json::record("UpdateUserBody", json::req(&auth::UpdateUserBody::id, "id"),
                 json::opt(&auth::UpdateUserBody::display_name, "display_name"),
                 json::opt(&auth::UpdateUserBody::active, "active"),
                 json::opt(&auth::UpdateUserBody::email, "email"));
// The default company applies in the object form only: groups follows it in the array form.
template <>
inline constexpr auto json::schema<auth::SetUserGroupsBody> =
    json::record("SetUserGroupsBody", json::req(&auth::SetUserGroupsBody::user_id, "user_id"),
                 json::def(&auth::SetUserGroupsBody::company_id, "company_id", "default"),
                 json::req(&auth::SetUserGroupsBody::groups, "groups"));
template <>
inline constexpr auto json::schema<auth::AdminResetPasswordBody> = json::record(
    "AdminResetPasswordBody", json::req(&auth::AdminResetPasswordBody::user_id, "user_id"));
template <>
inline constexpr auto json::schema<auth::InviteClientBody> =
    json::record("InviteClientBody", json::req(&auth::InviteClientBody::company_id, "company_id"),
                 json::req(&auth::InviteClientBody::email, "email"),
                 json::req(&auth::InviteClientBody::display_name, "display_name"),
                 json::opt_tail(&auth::InviteClientBody::group_ids, "group_ids"));
template <>
inline constexpr auto json::schema<auth::SaveProviderBody> =
    json::record("SaveProviderBody", json::req(&auth::SaveProviderBody::id, "id"),
                 json::req(&auth::SaveProviderBody::name, "name"),
                 json::req(&auth::SaveProviderBody::enabled, "enabled"),
                 json::req(&auth::SaveProviderBody::issuer_url, "issuer_url"),
                 json::req(&auth::SaveProviderBody::client_id, "client_id"),
                 json::req(&auth::SaveProviderBody::client_secret, "client_secret"),
                 json::opt(&auth::SaveProviderBody::scopes, "scopes"),
                 json::opt(&auth::SaveProviderBody::auto_create_users, "auto_create_users"),
                 json::opt(&auth::SaveProviderBody::default_role, "default_role"));

}  // namespace korvanta
