/*
 * Runs the SQL of the provider and sign-in routes, one statement to a function, with values passed
 * as bound parameters and never pasted into the text. Row schemas map result columns to struct
 * members by name; the three one-column rows here serve lookups that unwrap to a single value. No
 * function opens a transaction, so a caller that needs two writes to stand or fall together passes
 * its own open transaction as the executor.
 */
#include "oauth/repository.h"

#include "db/fetch.h"

namespace korvanta::oauth::repo {
namespace {

// One-column rows, each named after its column.
struct SecretColumn {
  std::string client_secret;
};
struct UserIdColumn {
  std::string user_id;
};
struct ActiveColumn {
  bool active = false;
};

}  // namespace
}  // namespace korvanta::oauth::repo

namespace korvanta {
// These specialisations must come before the functions below, since fetch_record uses them for its
// row type and a specialisation has to be declared before its first use.
template <>
inline constexpr auto db::row_schema<oauth::repo::SecretColumn> =
    db::row(db::req(&oauth::repo::SecretColumn::client_secret, "client_secret"));
template <>
inline constexpr auto db::row_schema<oauth::repo::UserIdColumn> =
    db::row(db::req(&oauth::repo::UserIdColumn::user_id, "user_id"));
template <>
inline constexpr auto db::row_schema<oauth::repo::ActiveColumn> =
    db::row(db::req(&oauth::repo::ActiveColumn::active, "active"));
}  // namespace korvanta

namespace korvanta::oauth::repo {

// Lists disabled providers too, with their flag. The secret column is left out of the SELECT, so
// it never reaches the public list.
core::Result<std::vector<ProviderItem>> list_providers(db::Executor& db) {
  return db::fetch_records<ProviderItem>(
      db,
      "SELECT id, name, enabled, issuer_url, client_id, scopes, auto_create_users, default_role "
      "FROM oauth_providers ORDER BY name");
}

// A disabled provider gives nullopt just as an unknown id does, so the sign-in cannot tell the two
// apart.
core::Result<std::optional<ProviderRow>> enabled_provider(db::Executor& db, std::string_view id) {
  return db::fetch_record<ProviderRow>(
      db, "SELECT * FROM oauth_providers WHERE id = ?1 AND enabled = 1", {id});
}

// Does not look at enabled, so that a disabled provider can also be saved again with its secret
// kept. The value comes back as stored, for open_secret to read.
core::Result<std::optional<std::string>> stored_secret(db::Executor& db, std::string_view id) {
  KORVANTA_TRY(row, db::fetch_record<SecretColumn>(
                        db, "SELECT client_secret FROM oauth_providers WHERE id = ?1", {id}));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(row->client_secret));
}

// INSERT OR REPLACE makes one statement serve both create and update. On an existing id SQLite
// deletes the old row and inserts a new one, so a column missing from this list would fall back to
// its default instead of keeping its value. The values are bound by position and must follow the
// column order.
core::Status save_provider(db::Executor& db, const ProviderRow& p) {
  return db::run(
      db,
      "INSERT OR REPLACE INTO oauth_providers (id, name, enabled, issuer_url, client_id, "
      "client_secret, scopes, auto_create_users, default_role) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)",
      {p.id, p.name, p.enabled, p.issuer_url, p.client_id, p.client_secret, p.scopes,
       p.auto_create_users, p.default_role});
}

// An unknown id is no error here: the count is 0, and the service turns that into "not found".
core::Result<std::int64_t> delete_provider(db::Executor& db, std::string_view id) {
  return db::storage_result(db.execute("DELETE FROM oauth_providers WHERE id = ?1", {id}));
}

// A subject is unique only within its provider, so the lookup needs both values.
core::Result<std::optional<std::string>> linked_user(db::Executor& db, std::string_view provider,
                                                     std::string_view subject) {
  KORVANTA_TRY(row, db::fetch_record<UserIdColumn>(
                        db,
                        "SELECT user_id FROM oauth_user_links WHERE provider_id = ?1 AND "
                        "subject = ?2",
                        {provider, subject}));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(row->user_id));
}

// The active column is not named, so a new user gets the table's default for it; the callback
// reads the flag back before it creates a session.
core::Status insert_user(db::Executor& db, const NewUser& u) {
  return db::run(db,
                 "INSERT INTO users (id, username, password_hash, display_name, role) VALUES "
                 "(?1, ?2, ?3, ?4, ?5)",
                 {u.id, u.username, u.password_hash, u.display_name, u.role});
}

core::Status insert_link(db::Executor& db, std::string_view provider, std::string_view subject,
                         std::string_view user_id, const std::optional<std::string>& email) {
  return db::run(db,
                 "INSERT INTO oauth_user_links (provider_id, subject, user_id, email) VALUES "
                 "(?1, ?2, ?3, ?4)",
                 {provider, subject, user_id, email});
}

// Three outcomes: an error when the query fails, an empty optional when there is no such user,
// otherwise the flag.
core::Result<std::optional<bool>> user_active(db::Executor& db, std::string_view user_id) {
  KORVANTA_TRY(row, db::fetch_record<ActiveColumn>(db, "SELECT active FROM users WHERE id = ?1",
                                                   {user_id}));
  if (!row) return std::optional<bool>{};
  return std::optional<bool>(row->active);
}

// Unlike the lookups above, a missing row is an error here: the callback asks only after
// user_active has found the user.
core::Result<UserNames> user_names(db::Executor& db, std::string_view user_id) {
  KORVANTA_TRY(row, db::fetch_record<UserNames>(
                        db, "SELECT username, display_name FROM users WHERE id = ?1", {user_id}));
  if (!row)
    return core::fail(core::DomainError::storage(
        "no rows returned by a query that expected to return at least one row"));
  return std::move(*row);
}

}  // namespace korvanta::oauth::repo
