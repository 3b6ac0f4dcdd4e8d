/*
 * Defines the JSON answers of the account routes as plain structs, each paired with a json::schema
 * specialisation that gives its members their wire names. Default initialisers hold the fixed
 * status and message texts, so a handler fills in only what varies. A new member needs both a
 * field and a schema entry, and renaming a field leaves the wire name alone because that is a
 * separate string. The schemas come after the structs, in the enclosing namespace, since they take
 * pointers to members of complete types.
 */
#pragma once
// The answers of the user, password, invitation and API-key routes of /api/v1/auth.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace korvanta::auth {

// Carries its own company_id because a user may belong to several companies. Its schema is
// registered as UserGroupItem, not under the struct's name.
struct UserEntryGroup {
  std::string id, name, company_id;
};
// email is the one member that can be absent; a user without companies or groups has empty lists.
// The two bools start out as an active account without a second factor, so a handler must
// overwrite both from stored data.
struct UserEntry {
  std::string id, username, display_name;
  bool active = true;
  std::string created_at;
  std::optional<std::string> email;
  bool totp_enabled = false;
  std::vector<std::string> companies;
  std::vector<UserEntryGroup> groups;
};
// Wraps the list in an object under items, which leaves room for further members beside it without
// changing the shape clients read.
struct UserList {
  std::vector<UserEntry> items;
};
struct UserCreated {
  std::string status = "created";
  std::string id;
};
// Unlike most answers here, status has no default, so each handler must set it; otherwise it stays
// an empty text.
struct AccountStatus {
  std::string status;
};
// status is preset to ok, but message starts empty and is the handler's to fill.
struct AccountMessage {
  std::string status = "ok";
  std::string message;
};
// companies is a number here, not the list of ids that UserEntry has under the same name.
struct CompaniesReplaced {
  std::string status = "updated";
  std::int64_t companies = 0;
};
// Likewise a number: groups in UserEntry is a list of records, so the two answers cannot share a
// reader.
struct GroupsReplaced {
  std::string status = "updated";
  std::int64_t groups = 0;
};
// The one answer that holds a password in readable form. The message is preset to go with it, so a
// handler sets only temporary_password.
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
// status and mail_status are separate: status stays invited unless a handler changes it, so
// trouble with the mail has to be told through mail_status. Token and accept_url travel in the
// same answer.
struct ClientInvited {
  std::string status = "invited";
  std::string token, expires_at, accept_url, mail_status;
};
// Has no status member: it is a pure lookup answer, and all four texts start empty.
struct InviteInfo {
  std::string email, display_name, company_name, expires_at;
};
struct InviteAccepted {
  std::string status = "activated";
  std::string user_id, username, company_id;
};
// Has no member for the key itself, so a listing cannot reveal it; ApiKeyCreated is the answer
// that carries it.
struct ApiKeyListItem {
  std::string id, name, company_id;
  bool active = true;
  std::string created_at, username;
};
struct ApiKeyList {
  std::vector<ApiKeyListItem> items;
};
// Holds the key text next to a preset warning, so the notice goes along without the handler adding
// it.
struct ApiKeyCreated {
  std::string status = "created";
  std::string id, api_key, name, company_id;
  std::string warning = "Store this API key safely! It will not be shown again.";
};

}  // namespace korvanta::auth

namespace korvanta {
// clang-format off
template <> inline constexpr auto json::schema<auth::UserEntryGroup> = json::record("UserGroupItem",
    json::req(&auth::UserEntryGroup::id, "id"),
    json::req(&auth::UserEntryGroup::name, "name"),
    json::req(&auth::UserEntryGroup::company_id, "company_id"));
// email alone uses opt, matching its std::optional type; the other eight members are marked req,
// empty lists included.
template <> inline constexpr auto json::schema<auth::UserEntry> = json::record("UserEntry",
    json::req(&auth::UserEntry::id, "id"),
    json::req(&auth::UserEntry::username, "username"),
    json::req(&auth::UserEntry::display_name, "display_name"),
    json::req(&auth::UserEntry::active, "active"),
    json::req(&auth::UserEntry::created_at, "created_at"),
    json::opt(&auth::UserEntry::email, "email"),
    json::req(&auth::UserEntry::totp_enabled, "totp_enabled"),
    json::req(&auth::UserEntry::companies, "companies"),
    json::req(&auth::UserEntry::groups, "groups"));
template <> inline constexpr auto json::schema<auth::UserList> = json::record("UserList",
    json::req(&auth::UserList::items, "items"));
template <> inline constexpr auto json::schema<auth::UserCreated> = json::record("UserCreated",
    json::req(&auth::UserCreated::status, "status"),
    json::req(&auth::UserCreated::id, "id"));
template <> inline constexpr auto json::schema<auth::AccountStatus> = json::record("AccountStatus",
    json::req(&auth::AccountStatus::status, "status"));
template <> inline constexpr auto json::schema<auth::AccountMessage> = json::record("AccountMessage",
    json::req(&auth::AccountMessage::status, "status"),
    json::req(&auth::AccountMessage::message, "message"));
template <> inline constexpr auto json::schema<auth::CompaniesReplaced> = json::record("CompaniesReplaced",
    json::req(&auth::CompaniesReplaced::status, "status"),
    json::req(&auth::CompaniesReplaced::companies, "companies"));
template <> inline constexpr auto json::schema<auth::GroupsReplaced> = json::record("GroupsReplaced",
    json::req(&auth::GroupsReplaced::status, "status"),
    json::req(&auth::GroupsReplaced::groups, "groups"));
template <> inline constexpr auto json::schema<auth::TemporaryPassword> = json::record("TemporaryPassword",
    json::req(&auth::TemporaryPassword::status, "status"),
    json::req(&auth::TemporaryPassword::temporary_password, "temporary_password"),
    json::req(&auth::TemporaryPassword::message, "message"));
template <> inline constexpr auto json::schema<auth::LocaleChanged> = json::record("LocaleChanged",
    json::req(&auth::LocaleChanged::status, "status"),
    json::req(&auth::LocaleChanged::locale, "locale"));
// All five members are req, so mail_status belongs to the answer whatever became of the mail.
template <> inline constexpr auto json::schema<auth::ClientInvited> = json::record("ClientInvited",
    json::req(&auth::ClientInvited::status, "status"),
    json::req(&auth::ClientInvited::token, "token"),
    json::req(&auth::ClientInvited::expires_at, "expires_at"),
    json::req(&auth::ClientInvited::accept_url, "accept_url"),
    json::req(&auth::ClientInvited::mail_status, "mail_status"));
template <> inline constexpr auto json::schema<auth::InviteInfo> = json::record("InviteInfo",
    json::req(&auth::InviteInfo::email, "email"),
    json::req(&auth::InviteInfo::display_name, "display_name"),
    json::req(&auth::InviteInfo::company_name, "company_name"),
    json::req(&auth::InviteInfo::expires_at, "expires_at"));
template <> inline constexpr auto json::schema<auth::InviteAccepted> = json::record("InviteAccepted",
    json::req(&auth::InviteAccepted::status, "status"),
    json::req(&auth::InviteAccepted::user_id, "user_id"),
    json::req(&auth::InviteAccepted::username, "username"),
    json::req(&auth::InviteAccepted::company_id, "company_id"));
template <> inline constexpr auto json::schema<auth::ApiKeyListItem> = json::record("ApiKeyListItem",
    json::req(&auth::ApiKeyListItem::id, "id"),
    json::req(&auth::ApiKeyListItem::name, "name"),
    json::req(&auth::ApiKeyListItem::company_id, "company_id"),
    json::req(&auth::ApiKeyListItem::active, "active"),
    json::req(&auth::ApiKeyListItem::created_at, "created_at"),
    json::req(&auth::ApiKeyListItem::username, "username"));
template <> inline constexpr auto json::schema<auth::ApiKeyList> = json::record("ApiKeyList",
    json::req(&auth::ApiKeyList::items, "items"));
// The only schema among these answers that names api_key; adding that entry to ApiKeyListItem
// would put keys into listings.
template <> inline constexpr auto json::schema<auth::ApiKeyCreated> = json::record("ApiKeyCreated",
    json::req(&auth::ApiKeyCreated::status, "status"),
    json::req(&auth::ApiKeyCreated::id, "id"),
    json::req(&auth::ApiKeyCreated::api_key, "api_key"),
    json::req(&auth::ApiKeyCreated::name, "name"),
    json::req(&auth::ApiKeyCreated::company_id, "company_id"),
    json::req(&auth::ApiKeyCreated::warning, "warning"));
// clang-format on
}  // namespace korvanta
