#pragma once
// The statements of the provider and sign-in routes. Each function takes the executor it runs
// on (a borrowed connection or an open transaction); database failures come back as Storage.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "oauth/records.h"

namespace korvanta::oauth::repo {

// A stored provider row as the sign-in reads it; client_secret in its stored (encrypted) form.
struct ProviderRow {
  std::string id, name, issuer_url, client_id, client_secret, scopes, default_role;
  bool enabled = false, auto_create_users = false;
};

core::Result<std::vector<ProviderItem>> list_providers(db::Executor& db);
core::Result<std::optional<ProviderRow>> enabled_provider(db::Executor& db, std::string_view id);
core::Result<std::optional<std::string>> stored_secret(db::Executor& db, std::string_view id);
core::Status save_provider(db::Executor& db, const ProviderRow& row);
// Answers the number of rows deleted.
core::Result<std::int64_t> delete_provider(db::Executor& db, std::string_view id);

core::Result<std::optional<std::string>> linked_user(db::Executor& db, std::string_view provider,
                                                     std::string_view subject);
struct NewUser {
  std::string id, username, password_hash, display_name, role;
};
core::Status insert_user(db::Executor& db, const NewUser& user);
core::Status insert_link(db::Executor& db, std::string_view provider, std::string_view subject,
                         std::string_view user_id, const std::optional<std::string>& email);

// The user's active flag; nullopt when no such user exists.
core::Result<std::optional<bool>> user_active(db::Executor& db, std::string_view user_id);
struct UserNames {
  std::string username, display_name;
};
core::Result<UserNames> user_names(db::Executor& db, std::string_view user_id);

}  // namespace korvanta::oauth::repo

namespace korvanta {
template <>
inline constexpr auto db::row_schema<oauth::ProviderItem> =
    db::row(db::req(&oauth::ProviderItem::id, "id"), db::req(&oauth::ProviderItem::name, "name"),
            db::req(&oauth::ProviderItem::enabled, "enabled"),
            db::req(&oauth::ProviderItem::issuer_url, "issuer_url"),
            db::req(&oauth::ProviderItem::client_id, "client_id"),
            db::req(&oauth::ProviderItem::scopes, "scopes"),
            db::req(&oauth::ProviderItem::auto_create_users, "auto_create_users"),
            db::req(&oauth::ProviderItem::default_role, "default_role"));
template <>
inline constexpr auto db::row_schema<oauth::repo::ProviderRow> = db::row(
    db::req(&oauth::repo::ProviderRow::id, "id"), db::req(&oauth::repo::ProviderRow::name, "name"),
    db::req(&oauth::repo::ProviderRow::issuer_url, "issuer_url"),
    db::req(&oauth::repo::ProviderRow::client_id, "client_id"),
    db::req(&oauth::repo::ProviderRow::client_secret, "client_secret"),
    db::req(&oauth::repo::ProviderRow::scopes, "scopes"),
    db::req(&oauth::repo::ProviderRow::default_role, "default_role"),
    db::req(&oauth::repo::ProviderRow::enabled, "enabled"),
    db::req(&oauth::repo::ProviderRow::auto_create_users, "auto_create_users"));
template <>
inline constexpr auto db::row_schema<oauth::repo::UserNames> =
    db::row(db::req(&oauth::repo::UserNames::username, "username"),
            db::req(&oauth::repo::UserNames::display_name, "display_name"));
}  // namespace korvanta
