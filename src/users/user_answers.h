/*
 * Shapes the replies of the account routes as plain structs, then binds their members to JSON
 * names through one json::schema specialisation per struct. Fixed texts such as status are default
 * member initialisers, so a handler fills in only the parts that vary. A new member needs an entry
 * in both halves, because a struct and its schema are linked only by the member pointers listed
 * there. UserEntry and ApiKeyListItem double as database rows: user_store.cpp gives them a second
 * schema by column name, so a change to either struct must be carried through there too.
 */
#pragma once
// The answers of the user, password, invitation and API-key routes of /api/v1/auth.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::users {

// One group membership inside UserEntry. The company travels with the id because the store joins
// groups on company_id and id together, so the id alone need not identify a group.
struct UserEntryGroup {
  std::string id, name, company_id;
};
// Filled in two steps by store::list_users: the scalar members come straight from a users row,
// then companies and groups are attached from two further queries. A user with no memberships
// keeps the two vectors empty.
struct UserEntry {
  std::string id, username, display_name;
  bool active = true;
  std::string created_at;
  // The one member bound with opt in both the JSON and the row schema, since a user may have no
  // address on record.
  std::optional<std::string> email;
  // Stays false unless the stored flag reads as a non-zero number.
  bool totp_enabled = false;
  std::vector<std::string> companies;
  std::vector<UserEntryGroup> groups;
};
struct UserList {
  std::vector<UserEntry> items;
};
// The preset status means a handler only has to supply the new id.
struct UserCreated {
  std::string status = "created";
  std::string id;
};
// Unlike the other status answers this one has no preset text, so the handler must set it or an
// empty string goes out.
struct AccountStatus {
  std::string status;
};
struct AccountMessage {
  std::string status = "ok";
  std::string message;
};
// Reports a number rather than the list itself; a client that needs the resulting companies has to
// read the user again.
struct CompaniesReplaced {
  std::string status = "updated";
  std::int64_t companies = 0;
};
struct GroupsReplaced {
  std::string status = "updated";
  std::int64_t groups = 0;
};
// Carries the password in readable form because the store keeps a hash, from which it could not be
// shown later.
struct TemporaryPassword {
  std::string status = "password_reset";
  std::string temporary_password;
  std::string message =
      "Give this temporary password to the user. They should change it immediately.";
};
struct LocaleChanged {
  std::string status = "ok";
  std::string locale;
};
// The invitation row is stored under a digest of the token, so the token for the invited person
// has to leave through this answer and cannot be read back from the table.
struct ClientInvited {
  std::string status = "invited";
  std::string token, expires_at, accept_url, mail_status;
};
// Leaves out the group ids and the used mark that the stored invitation also holds.
struct InviteInfo {
  std::string email, display_name, company_name, expires_at;
};
struct InviteAccepted {
  std::string status = "activated";
  std::string user_id, username, company_id;
};
// Describes a key without its text or its hash. The username is not a column of api_keys; the
// store joins it in from the owner's users row.
struct ApiKeyListItem {
  std::string id, name, company_id;
  // Revoked keys stay in the listing with false here, because revoking clears the flag and keeps
  // the row.
  bool active = true;
  std::string created_at, username;
};
struct ApiKeyList {
  std::vector<ApiKeyListItem> items;
};
// The only answer with an api_key member; the later listing has no field for it, which is what the
// warning tells the client.
struct ApiKeyCreated {
  std::string status = "created";
  std::string id, api_key, name, company_id;
  std::string warning = "Store this API key safely! It will not be shown again.";
};

}  // namespace korvanta::users

namespace korvanta {
// clang-format off
template <> inline constexpr auto json::schema<users::UserEntryGroup> = json::record("UserGroupItem",
    json::req(&users::UserEntryGroup::id, "id"),
    json::req(&users::UserEntryGroup::name, "name"),
    json::req(&users::UserEntryGroup::company_id, "company_id"));
// These are the JSON names only. The column names of the same struct are bound separately in
// user_store.cpp, so renaming a JSON key here leaves the SQL untouched.
template <> inline constexpr auto json::schema<users::UserEntry> = json::record("UserEntry",
    json::req(&users::UserEntry::id, "id"),
    json::req(&users::UserEntry::username, "username"),
    json::req(&users::UserEntry::display_name, "display_name"),
    json::req(&users::UserEntry::active, "active"),
    json::req(&users::UserEntry::created_at, "created_at"),
    json::opt(&users::UserEntry::email, "email"),
    json::req(&users::UserEntry::totp_enabled, "totp_enabled"),
    json::req(&users::UserEntry::companies, "companies"),
    json::req(&users::UserEntry::groups, "groups"));
// Wraps the array in an object under "items", so further members can be added beside it without
// changing the top-level type.
template <> inline constexpr auto json::schema<users::UserList> = json::record("UserList",
    json::req(&users::UserList::items, "items"));
template <> inline constexpr auto json::schema<users::UserCreated> = json::record("UserCreated",
    json::req(&users::UserCreated::status, "status"),
    json::req(&users::UserCreated::id, "id"));
template <> inline constexpr auto json::schema<users::AccountStatus> = json::record("AccountStatus",
    json::req(&users::AccountStatus::status, "status"));
template <> inline constexpr auto json::schema<users::AccountMessage> = json::record("AccountMessage",
    json::req(&users::AccountMessage::status, "status"),
    json::req(&users::AccountMessage::message, "message"));
template <> inline constexpr auto json::schema<users::CompaniesReplaced> = json::record("CompaniesReplaced",
    json::req(&users::CompaniesReplaced::status, "status"),
    json::req(&users::CompaniesReplaced::companies, "companies"));
template <> inline constexpr auto json::schema<users::GroupsReplaced> = json::record("GroupsReplaced",
    json::req(&users::GroupsReplaced::status, "status"),
    json::req(&users::GroupsReplaced::groups, "groups"));
template <> inline constexpr auto json::schema<users::TemporaryPassword> = json::record("TemporaryPassword",
    json::req(&users::TemporaryPassword::status, "status"),
    json::req(&users::TemporaryPassword::temporary_password, "temporary_password"),
    json::req(&users::TemporaryPassword::message, "message"));
template <> inline constexpr auto json::schema<users::LocaleChanged> = json::record("LocaleChanged",
    json::req(&users::LocaleChanged::status, "status"),
    json::req(&users::LocaleChanged::locale, "locale"));
template <> inline constexpr auto json::schema<users::ClientInvited> = json::record("ClientInvited",
    json::req(&users::ClientInvited::status, "status"),
    json::req(&users::ClientInvited::token, "token"),
    json::req(&users::ClientInvited::expires_at, "expires_at"),
    json::req(&users::ClientInvited::accept_url, "accept_url"),
    json::req(&users::ClientInvited::mail_status, "mail_status"));
template <> inline constexpr auto json::schema<users::InviteInfo> = json::record("InviteInfo",
    json::req(&users::InviteInfo::email, "email"),
    json::req(&users::InviteInfo::display_name, "display_name"),
    json::req(&users::InviteInfo::company_name, "company_name"),
    json::req(&users::InviteInfo::expires_at, "expires_at"));
template <> inline constexpr auto json::schema<users::InviteAccepted> = json::record("InviteAccepted",
    json::req(&users::InviteAccepted::status, "status"),
    json::req(&users::InviteAccepted::user_id, "user_id"),
    json::req(&users::InviteAccepted::username, "username"),
    json::req(&users::InviteAccepted::company_id, "company_id"));
template <> inline constexpr auto json::schema<users::ApiKeyListItem> = json::record("ApiKeyListItem",
    json::req(&users::ApiKeyListItem::id, "id"),
    json::req(&users::ApiKeyListItem::name, "name"),
    json::req(&users::ApiKeyListItem::company_id, "company_id"),
    json::req(&users::ApiKeyListItem::active, "active"),
    json::req(&users::ApiKeyListItem::created_at, "created_at"),
    json::req(&users::ApiKeyListItem::username, "username"));
template <> inline constexpr auto json::schema<users::ApiKeyList> = json::record("ApiKeyList",
    json::req(&users::ApiKeyList::items, "items"));
template <> inline constexpr auto json::schema<users::ApiKeyCreated> = json::record("ApiKeyCreated",
    json::req(&users::ApiKeyCreated::status, "status"),
    json::req(&users::ApiKeyCreated::id, "id"),
    json::req(&users::ApiKeyCreated::api_key, "api_key"),
    json::req(&users::ApiKeyCreated::name, "name"),
    json::req(&users::ApiKeyCreated::company_id, "company_id"),
    json::req(&users::ApiKeyCreated::warning, "warning"));
// clang-format on
}  // namespace korvanta
