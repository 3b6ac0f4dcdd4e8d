/*
 * Holds the SQL for sign-in, failure counting and locks, sessions, the second factor and the first
 * run. The row schemas tie columns to struct fields by name, and the readers below turn query
 * results into those structs or into plain values. Most functions run on the executor they are
 * handed and none of the SQL opens a transaction, so steps that must succeed together depend on
 * what the caller passes in. Decisions that two requests could race for, such as spending a code
 * or creating the first user, sit inside one statement.
 */
#include "auth/session_store.h"

#include "db/fetch.h"

namespace korvanta::auth::store {
namespace {

// This row and the next two carry one column each and never leave this file: the readers unwrap
// them into strings.
struct NameRow {
  std::string name;
};
struct CompanyIdRow {
  std::string company_id;
};
struct UserIdRow {
  std::string user_id;
};
// Optional because NULL is a normal state here: it is what disable_totp writes.
struct SecretRow {
  std::optional<std::string> totp_secret;
};

}  // namespace
}  // namespace korvanta::auth::store

namespace korvanta {
// The store namespace is closed above and reopened below because a specialisation of
// db::row_schema has to stand in a namespace enclosing db, and before the first reader that uses
// it. Both columns are tolerant, so one unreadable session does not fail the whole listing of
// session_expiries.
template <> inline constexpr auto db::row_schema<auth::store::SessionExpiry> =
    db::row(db::tolerant(&auth::store::SessionExpiry::id, "id"),
            db::tolerant(&auth::store::SessionExpiry::expires_at, "expires_at"));
// The order differs from the SELECT in first_admin, which is fine as columns are found by name;
// renaming one there means renaming it here.
template <> inline constexpr auto db::row_schema<auth::store::AdminRow> = db::row(
    db::req(&auth::store::AdminRow::totp_enabled, "totp_enabled"),
    db::req(&auth::store::AdminRow::id, "id"),
    db::req(&auth::store::AdminRow::username, "username"),
    db::req(&auth::store::AdminRow::display_name, "display_name"),
    db::tolerant(&auth::store::AdminRow::locale, "locale"));
template <> inline constexpr auto db::row_schema<auth::store::ActiveUserRow> =
    db::row(db::req(&auth::store::ActiveUserRow::id, "id"),
            db::req(&auth::store::ActiveUserRow::username, "username"));
template <> inline constexpr auto db::row_schema<auth::store::NameRow> =
    db::row(db::req(&auth::store::NameRow::name, "name"));
template <> inline constexpr auto db::row_schema<auth::store::UserIdRow> =
    db::row(db::req(&auth::store::UserIdRow::user_id, "user_id"));
template <> inline constexpr auto db::row_schema<auth::store::CompanyIdRow> =
    db::row(db::req(&auth::store::CompanyIdRow::company_id, "company_id"));
template <> inline constexpr auto db::row_schema<auth::store::SecretRow> =
    db::row(db::opt(&auth::store::SecretRow::totp_secret, "totp_secret"));
// Every column that decides the sign-in must read; an unreadable one refuses (Storage, 500)
// instead of counting as a harmless value. Only the locale falls back.
template <> inline constexpr auto db::row_schema<auth::store::SignInUser> = db::row(
    db::req(&auth::store::SignInUser::id, "id"),
    db::req(&auth::store::SignInUser::username, "username"),
    db::req(&auth::store::SignInUser::password_hash, "password_hash"),
    db::req(&auth::store::SignInUser::display_name, "display_name"),
    db::req(&auth::store::SignInUser::active, "active"),
    db::custom(&auth::lock_columns<auth::store::SignInUser, &auth::store::SignInUser::lock>),
    db::req(&auth::store::SignInUser::totp_enabled, "totp_enabled"),
    db::tolerant(&auth::store::SignInUser::locale, "locale"));
// The lock has no column name here. Its custom reader is shared with SignInUser and FactorRow, and
// the queries for all three select failed_login_attempts and locked_until for it; keep both when
// editing them.
template <> inline constexpr auto db::row_schema<auth::store::PendingSession> = db::row(
    db::req(&auth::store::PendingSession::user_id, "user_id"),
    db::req(&auth::store::PendingSession::expires_at, "expires_at"),
    db::req(&auth::store::PendingSession::verified, "verified"),
    db::req(&auth::store::PendingSession::username, "username"),
    db::req(&auth::store::PendingSession::display_name, "display_name"),
    db::opt(&auth::store::PendingSession::totp_secret, "totp_secret"),
    db::custom(
        &auth::lock_columns<auth::store::PendingSession, &auth::store::PendingSession::lock>));
// Every column must read: the flag and the lock decide access.
template <> inline constexpr auto db::row_schema<auth::store::FactorRow> = db::row(
    db::opt(&auth::store::FactorRow::secret, "totp_secret"),
    db::req(&auth::store::FactorRow::enabled, "totp_enabled"),
    db::req(&auth::store::FactorRow::password_hash, "password_hash"),
    db::custom(&auth::lock_columns<auth::store::FactorRow, &auth::store::FactorRow::lock>));
}  // namespace korvanta

namespace korvanta::auth::store {

// With verified false the row is stored as 0 and stays so until mark_session_verified raises it.
core::Status insert_session(db::Executor& ex, std::string_view id, std::string_view user_id,
                            std::string_view expires_at, bool verified) {
  return db::run(ex,
                 "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)",
                 {id, user_id, expires_at, verified ? 1 : 0});
}

// An unknown id gives an empty optional, not an error. Neither expires_at nor verified is looked
// at, so a user id only shows that the row exists.
core::Result<std::optional<std::string>> session_user_id(db::Executor& ex, std::string_view id) {
  KORVANTA_TRY(row, db::fetch_record<UserIdRow>(ex, "SELECT user_id FROM sessions WHERE id = ?1",
                                                {id}));
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(std::move(row->user_id));
}

// Someone in the Admin group of two companies gets "Admin" once, so the names don't tell which
// company they come from. The join needs company and group id together, as a membership names its
// group by both.
core::Result<std::vector<std::string>> user_group_names(db::Executor& ex,
                                                        std::string_view user_id) {
  KORVANTA_TRY(rows, db::fetch_records<NameRow>(
                         ex,
                         "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g ON "
                         "g.company_id = ug.company_id AND g.id = ug.group_id "
                         "WHERE ug.user_id = ?1 ORDER BY g.name",
                         {user_id}));
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(std::move(r.name));
  return out;
}

// Without ORDER BY the order is up to the database; callers must not rely on it.
core::Result<std::vector<std::string>> user_company_ids(db::Executor& ex,
                                                        std::string_view user_id) {
  KORVANTA_TRY(rows, db::fetch_records<CompanyIdRow>(
                         ex, "SELECT company_id FROM user_companies WHERE user_id = ?1",
                         {user_id}));
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(std::move(r.company_id));
  return out;
}

core::Result<std::int64_t> count_users(db::Executor& ex) {
  return db::fetch_count(ex, "SELECT COUNT(*) FROM users");
}

// An inactive user and an unknown id look the same here: both give an empty optional.
core::Result<std::optional<ActiveUserRow>> find_active_user(db::Executor& ex,
                                                            std::string_view user_id) {
  return db::fetch_record<ActiveUserRow>(
      ex, "SELECT id, username FROM users WHERE id = ?1 AND active = 1", {user_id});
}

namespace {
// ?2 the failure's time and ?3 the lock's end it sets, in the stored form; ?4 the failures that
// lock. Every right-hand side reads the row as it was before the statement.
constexpr std::string_view kCountFailure =
    "UPDATE users SET failed_login_attempts = CASE WHEN locked_until <> '' AND locked_until <= ?2 "
    "THEN 1 ELSE failed_login_attempts + 1 END, locked_until = CASE WHEN (CASE WHEN locked_until "
    "<> '' AND locked_until <= ?2 THEN 1 ELSE failed_login_attempts + 1 END) >= ?4 THEN ?3 WHEN "
    "locked_until <> '' AND locked_until <= ?2 THEN NULL ELSE locked_until END WHERE id = ?1";
}  // namespace

// With a limit of 3, a count of 2 and no lock, the new count 3 reaches the limit and locked_until
// becomes ?3. If a lock has already ended at ?2, the count restarts at 1 and the lock is cleared.
// A NULL locked_until makes the tests NULL, so the plain + 1 applies. The times are compared as
// text, so both must be in the same stored form.
core::Status count_failure(db::Executor& ex, std::string_view user_id, core::Instant at) {
  return db::run(ex, kCountFailure,
                 {user_id, core::rfc3339_utc(at), lock_end_after(at), kMaxFailures});
}

// Shares the statement with count_failure, so both count alike; the parameters must keep the same
// order in both. It writes through the pool, not through an executor of the caller.
core::Status try_count_failure_now(const db::Pool& pool, std::string_view user_id,
                                   core::Instant at) {
  return db::storage_status(pool.try_write_now(
      kCountFailure, {user_id, core::rfc3339_utc(at), lock_end_after(at), kMaxFailures}));
}

// Both columns go together: if the count stayed at the limit, the next single failure would lock
// the user again.
core::Status clear_failures(db::Executor& ex, std::string_view user_id) {
  return db::run(ex,
                 "UPDATE users SET failed_login_attempts = 0, locked_until = NULL WHERE id = ?1",
                 {user_id});
}

// Unlike find_active_user this also returns inactive users; the caller has to look at the active
// field.
core::Result<std::optional<SignInUser>> find_sign_in_user(db::Executor& ex,
                                                          std::string_view username) {
  return db::fetch_record<SignInUser>(
      ex,
      "SELECT id, username, password_hash, display_name, active, failed_login_attempts, "
      "locked_until, totp_enabled, locale FROM users WHERE username = ?1",
      {username});
}

// The inner join makes a session without its user row look like an unknown id. Expired and already
// verified sessions are returned too, so the caller must test expires_at and verified.
core::Result<std::optional<PendingSession>> find_pending_session(db::Executor& ex,
                                                                 std::string_view id) {
  return db::fetch_record<PendingSession>(
      ex,
      "SELECT s.user_id, s.expires_at, s.verified, u.username, u.display_name, u.totp_secret, "
      "u.failed_login_attempts, u.locked_until FROM sessions s JOIN users u ON s.user_id = u.id "
      "WHERE s.id = ?1",
      {id});
}

// Checks no expiry itself, and changes nothing when the session is gone.
core::Status mark_session_verified(db::Executor& ex, std::string_view id) {
  return db::run(ex, "UPDATE sessions SET verified = 1 WHERE id = ?1", {id});
}

core::Status delete_session(db::Executor& ex, std::string_view id) {
  return db::run(ex, "DELETE FROM sessions WHERE id = ?1", {id});
}

// Returns expired and live sessions alike; comparing the times is left to the caller.
core::Result<std::vector<SessionExpiry>> session_expiries(db::Executor& ex) {
  return db::fetch_records<SessionExpiry>(ex, "SELECT id, expires_at FROM sessions");
}

// The user must exist: the result is a plain FactorRow, with no empty value to say that no row was
// found.
core::Result<FactorRow> read_factor(db::Executor& ex, std::string_view user_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "SELECT totp_secret, totp_enabled, password_hash, failed_login_attempts, "
                        "locked_until FROM users WHERE id = ?1",
                        {user_id})));
  return db::read_row<FactorRow>(row);
}

// An empty optional means the user has no secret stored, whatever totp_enabled says.
core::Result<std::optional<std::string>> totp_secret_of(db::Executor& ex,
                                                        std::string_view user_id) {
  KORVANTA_TRY(row, db::storage_result(
                        ex.fetch_one("SELECT totp_secret FROM users WHERE id = ?1", {user_id})));
  KORVANTA_TRY(secret, db::read_row<SecretRow>(row));
  return std::move(secret.totp_secret);
}

// Expects text that is already sealed and leaves totp_enabled alone, so a new secret can wait for
// its confirmation.
core::Status set_totp_secret(db::Executor& ex, std::string_view user_id, std::string_view sealed) {
  return db::run(ex, "UPDATE users SET totp_secret = ?2 WHERE id = ?1", {user_id, sealed});
}

// Does not look whether a secret is stored; set_totp_secret has to come first.
core::Status enable_totp(db::Executor& ex, std::string_view user_id) {
  return db::run(ex, "UPDATE users SET totp_enabled = 1 WHERE id = ?1", {user_id});
}

// One statement clears flag and secret, so the flag can't outlive the secret. totp_last_step
// stays, so a step spent before is still refused after a new setup.
core::Status disable_totp(db::Executor& ex, std::string_view user_id) {
  return db::run(ex, "UPDATE users SET totp_enabled = 0, totp_secret = NULL WHERE id = ?1",
                 {user_id});
}

// Empty until the first step is spent.
core::Result<std::optional<std::int64_t>> last_totp_step(db::Executor& ex,
                                                         std::string_view user_id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_one(
                        "SELECT totp_last_step FROM users WHERE id = ?1", {user_id})));
  return db::storage_result(row.opt_i64(0));
}

// Test and write are one UPDATE, so of two requests with the same code only one succeeds. With 100
// stored, step 101 gives true, and then 101 again or 99 gives false. The IS NULL branch lets the
// first step through, as a comparison with NULL is never true.
core::Result<bool> spend_totp_step(db::Executor& ex, std::string_view user_id,
                                   std::int64_t step) {
  KORVANTA_TRY(changed, db::storage_result(ex.execute(
                            "UPDATE users SET totp_last_step = ?2 WHERE id = ?1 AND "
                            "(totp_last_step IS NULL OR totp_last_step < ?2)",
                            {user_id, step})));
  // False also covers a user id without a row.
  return changed == 1;
}

// ---------------------------------------------------------------- the first run

bool has_role_column(db::Executor& ex) {
  auto n = db::fetch_count(
      ex, "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'");
  // A failed query counts as no role column, just like a count of 0.
  return n && *n >= 1;
}

// Gives the number of rows inserted: 1 for the first user, 0 when one exists already. The
// emptiness test is part of the INSERT, so no user can slip in between test and write. There are
// two texts because naming a missing role column would fail the statement.
core::Result<std::int64_t> insert_first_user(db::Executor& ex, const FirstUser& u,
                                             bool with_role) {
  return db::storage_result(
      with_role ? ex.execute("INSERT INTO users (id, username, password_hash, display_name, "
                             "role) SELECT ?1, ?2, ?3, ?4, 'Admin' WHERE (SELECT COUNT(*) FROM "
                             "users) = 0",
                             {u.id, u.username, u.password_hash, u.display_name})
                : ex.execute("INSERT INTO users (id, username, password_hash, display_name) "
                             "SELECT ?1, ?2, ?3, ?4 WHERE (SELECT COUNT(*) FROM users) = 0",
                             {u.id, u.username, u.password_hash, u.display_name}));
}

// Can be repeated, as rows already present are ignored. The group comes from a SELECT, so without
// a system group Admin in the default company no membership is added.
core::Status grant_default_admin(db::Executor& ex, std::string_view user_id) {
  KORVANTA_CHECK(db::run(
      ex, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, 'default')",
      {user_id}));
  return db::run(
      ex,
      "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) SELECT 'default', ?1, "
      "id FROM groups WHERE company_id = 'default' AND name = 'Admin' AND is_system = 1",
      {user_id});
}

// Picks the oldest active member of an Admin group in any company: if the oldest one is inactive,
// the next takes its place. Empty when nobody qualifies.
core::Result<std::optional<AdminRow>> first_admin(db::Executor& ex) {
  return db::fetch_record<AdminRow>(
      ex,
      "SELECT u.id, u.username, u.display_name, u.locale, u.totp_enabled FROM users "
      "u WHERE u.active = 1 AND EXISTS ( SELECT 1 FROM user_groups ug JOIN groups g "
      "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = "
      "u.id AND g.name = 'Admin' ) ORDER BY u.created_at ASC LIMIT 1");
}

}  // namespace korvanta::auth::store
