/*
 * Defines the JSON request bodies of the account routes as plain structs, each with a json::schema
 * that names its members and says which may be left out. Required members use req, std::optional
 * ones use opt or opt_tail, and def marks those with a fallback value. The schemas settle shape
 * only: an empty password or a malformed address is still a text, so the handlers must test
 * contents.
 */
#pragma once
// The request bodies of the user, password, invitation and API-key routes of /api/v1/auth.
// Passwords, codes and tokens are read as sent: nothing is trimmed or changed here.

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::auth {

// companies is optional so that a handler can tell a missing list from an empty one. groups cannot
// make that distinction: a missing list and an empty one both end up as an empty vector.
struct CreateUserBody {
  std::string username, password, display_name;
  std::optional<std::vector<std::string>> companies;
  std::vector<std::string> groups;
};
// Without a user_id the optional stays empty, leaving the handler to decide whose key it is.
struct CreateApiKeyBody {
  std::string name, company_id;
  std::optional<std::string> user_id;
};
// Names its target by id and asks for no current password, so the right to change another account
// must be checked by the handler.
struct ChangePasswordBody {
  std::string user_id, new_password;
};
// The list is required, so taking away every company needs an explicit empty list; leaving the
// member out is not the same.
struct SetCompaniesBody {
  std::string user_id;
  std::vector<std::string> companies;
};
// Carries no user id: the token is all the handler has to find the account by.
struct ResetPasswordTokenBody {
  std::string token, new_password;
};
struct ForgotPasswordBody {
  std::string email;
};
struct AcceptInviteBody {
  std::string token, password;
};
// Has no user id, so the body cannot point at another account; the current password comes along
// for the handler to check.
struct ChangeOwnPasswordBody {
  std::string current_password, new_password;
};
struct ChangeLocaleBody {
  std::string locale;
};
// Each optional separates a member that was not sent from a new value. For active that makes three
// states, so test has_value first: an optional holding false is itself true in a condition.
struct UpdateUserBody {
  std::string id;
  std::optional<std::string> display_name;
  std::optional<bool> active;
  std::optional<std::string> email;
};
struct SetUserGroupsBody {
  std::string user_id;
  std::string company_id = "default";
  std::vector<std::string> groups;
};
struct AdminResetPasswordBody {
  std::string user_id;
};
// group_ids can be missing, empty or filled, and the record keeps the three apart.
struct InviteClientBody {
  std::string company_id, email, display_name;
  std::optional<std::vector<std::string>> group_ids;
};

}  // namespace korvanta::auth

namespace korvanta {
// clang-format off
template <> inline constexpr auto json::schema<auth::CreateUserBody> = json::record("CreateUserBody",
    json::req(&auth::CreateUserBody::username, "username"),
    json::req(&auth::CreateUserBody::password, "password"),
    json::req(&auth::CreateUserBody::display_name, "display_name"),
    json::opt_tail(&auth::CreateUserBody::companies, "companies"),
    json::def(&auth::CreateUserBody::groups, "groups"));
template <> inline constexpr auto json::schema<auth::CreateApiKeyBody> = json::record("CreateApiKeyBody",
    json::req(&auth::CreateApiKeyBody::name, "name"),
    json::req(&auth::CreateApiKeyBody::company_id, "company_id"),
    json::opt_tail(&auth::CreateApiKeyBody::user_id, "user_id"));
template <> inline constexpr auto json::schema<auth::ChangePasswordBody> = json::record("ChangePasswordBody",
    json::req(&auth::ChangePasswordBody::user_id, "user_id"),
    json::req(&auth::ChangePasswordBody::new_password, "new_password"));
template <> inline constexpr auto json::schema<auth::SetCompaniesBody> = json::record("SetCompaniesBody",
    json::req(&auth::SetCompaniesBody::user_id, "user_id"),
    json::req(&auth::SetCompaniesBody::companies, "companies"));
template <> inline constexpr auto json::schema<auth::ResetPasswordTokenBody> = json::record("ResetPasswordTokenBody",
    json::req(&auth::ResetPasswordTokenBody::token, "token"),
    json::req(&auth::ResetPasswordTokenBody::new_password, "new_password"));
template <> inline constexpr auto json::schema<auth::ForgotPasswordBody> = json::record("ForgotPasswordBody",
    json::req(&auth::ForgotPasswordBody::email, "email"));
template <> inline constexpr auto json::schema<auth::AcceptInviteBody> = json::record("AcceptInviteBody",
    json::req(&auth::AcceptInviteBody::token, "token"),
    json::req(&auth::AcceptInviteBody::password, "password"));
template <> inline constexpr auto json::schema<auth::ChangeOwnPasswordBody> = json::record("ChangeOwnPasswordBody",
    json::req(&auth::ChangeOwnPasswordBody::current_password, "current_password"),
    json::req(&auth::ChangeOwnPasswordBody::new_password, "new_password"));
template <> inline constexpr auto json::schema<auth::ChangeLocaleBody> = json::record("ChangeLocaleBody",
    json::req(&auth::ChangeLocaleBody::locale, "locale"));
template <> inline constexpr auto json::schema<auth::UpdateUserBody> = json::record("UpdateUserBody",
    json::req(&auth::UpdateUserBody::id, "id"),
    json::opt(&auth::UpdateUserBody::display_name, "display_name"),
    json::opt(&auth::UpdateUserBody::active, "active"),
    json::opt(&auth::UpdateUserBody::email, "email"));
// The fallback company appears here and in the struct's initialiser; keep the two equal, so that
// records read from JSON and records built in code agree.
template <> inline constexpr auto json::schema<auth::SetUserGroupsBody> = json::record("SetUserGroupsBody",
    json::req(&auth::SetUserGroupsBody::user_id, "user_id"),
    json::def(&auth::SetUserGroupsBody::company_id, "company_id", "default"),
    json::req(&auth::SetUserGroupsBody::groups, "groups"));
template <> inline constexpr auto json::schema<auth::AdminResetPasswordBody> = json::record("AdminResetPasswordBody",
    json::req(&auth::AdminResetPasswordBody::user_id, "user_id"));
template <> inline constexpr auto json::schema<auth::InviteClientBody> = json::record("InviteClientBody",
    json::req(&auth::InviteClientBody::company_id, "company_id"),
    json::req(&auth::InviteClientBody::email, "email"),
    json::req(&auth::InviteClientBody::display_name, "display_name"),
    json::opt_tail(&auth::InviteClientBody::group_ids, "group_ids"));
// clang-format on
}  // namespace korvanta
