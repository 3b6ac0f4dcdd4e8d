#pragma once
// The request records of user administration, invitations, password resets, API keys and the
// single-sign-on providers (/api/v1/auth, /api/v1/oauth). Passwords, codes, tokens and secrets
// are read as texts exactly as sent; the routes test them and never log them. Every body is
// read within the common 2 MiB JSON limit.

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "routes/route_required.h"

namespace korvanta::users {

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


}  // namespace korvanta::users

namespace korvanta {

template <>
inline constexpr auto json::schema<users::CreateUserBody> =
    json::record("CreateUserBody", json::req(&users::CreateUserBody::username, "username"),
                 json::req(&users::CreateUserBody::password, "password"),
                 json::req(&users::CreateUserBody::display_name, "display_name"),
                 json::opt_tail(&users::CreateUserBody::companies, "companies"),
                 json::def(&users::CreateUserBody::groups, "groups"));
template <>
inline constexpr auto routes::route_required<users::CreateUserBody> =
    std::array{routes::RouteRequired{"groups", "error.user.groups_required"}};
template <>
inline constexpr auto json::schema<users::CreateApiKeyBody> =
    json::record("CreateApiKeyBody", json::req(&users::CreateApiKeyBody::name, "name"),
                 json::req(&users::CreateApiKeyBody::company_id, "company_id"),
                 json::opt(&users::CreateApiKeyBody::user_id, "user_id"));
template <>
inline constexpr auto json::schema<users::ChangePasswordBody> =
    json::record("ChangePasswordBody", json::req(&users::ChangePasswordBody::user_id, "user_id"),
                 json::req(&users::ChangePasswordBody::new_password, "new_password"));
template <>
inline constexpr auto json::schema<users::SetCompaniesBody> =
    json::record("SetCompaniesBody", json::req(&users::SetCompaniesBody::user_id, "user_id"),
                 json::req(&users::SetCompaniesBody::companies, "companies"));
template <>
inline constexpr auto json::schema<users::ResetPasswordTokenBody> =
    json::record("ResetPasswordTokenBody", json::req(&users::ResetPasswordTokenBody::token, "token"),
                 json::req(&users::ResetPasswordTokenBody::new_password, "new_password"));
template <>
inline constexpr auto json::schema<users::AcceptInviteBody> =
    json::record("AcceptInviteBody", json::req(&users::AcceptInviteBody::token, "token"),
                 json::req(&users::AcceptInviteBody::password, "password"));
template <>
inline constexpr auto json::schema<users::ForgotPasswordBody> =
    json::record("ForgotPasswordBody", json::req(&users::ForgotPasswordBody::email, "email"));
template <>
inline constexpr auto json::schema<users::ChangeOwnPasswordBody> =
    json::record("ChangeOwnPasswordBody",
                 json::req(&users::ChangeOwnPasswordBody::current_password, "current_password"),
                 json::req(&users::ChangeOwnPasswordBody::new_password, "new_password"));
template <>
inline constexpr auto json::schema<users::ChangeLocaleBody> =
    json::record("ChangeLocaleBody", json::req(&users::ChangeLocaleBody::locale, "locale"));
template <>
inline constexpr auto json::schema<users::UpdateUserBody> =
    json::record("UpdateUserBody", json::req(&users::UpdateUserBody::id, "id"),
                 json::opt(&users::UpdateUserBody::display_name, "display_name"),
                 json::opt(&users::UpdateUserBody::active, "active"),
                 json::opt(&users::UpdateUserBody::email, "email"));
// The default company applies in the object form only: groups follows it in the array form.
template <>
inline constexpr auto json::schema<users::SetUserGroupsBody> =
    json::record("SetUserGroupsBody", json::req(&users::SetUserGroupsBody::user_id, "user_id"),
                 json::def(&users::SetUserGroupsBody::company_id, "company_id", "default"),
                 json::req(&users::SetUserGroupsBody::groups, "groups"));
template <>
inline constexpr auto json::schema<users::AdminResetPasswordBody> = json::record(
    "AdminResetPasswordBody", json::req(&users::AdminResetPasswordBody::user_id, "user_id"));
template <>
inline constexpr auto json::schema<users::InviteClientBody> =
    json::record("InviteClientBody", json::req(&users::InviteClientBody::company_id, "company_id"),
                 json::req(&users::InviteClientBody::email, "email"),
                 json::req(&users::InviteClientBody::display_name, "display_name"),
                 json::opt_tail(&users::InviteClientBody::group_ids, "group_ids"));

}  // namespace korvanta
