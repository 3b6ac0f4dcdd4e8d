#pragma once
// The statements of sessions, the sign-in lock and the user reads of the sign-in routes. Every
// function takes the executor it runs on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/sessions.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::auth::store {

core::Status insert_session(db::Executor& ex, std::string_view id, std::string_view user_id,
                            std::string_view expires_at, bool verified);

// The user of the session with this id, whatever its state; none when there is none.
core::Result<std::optional<std::string>> session_user_id(db::Executor& ex, std::string_view id);

// Group names of the user in every company, distinct and sorted.
core::Result<std::vector<std::string>> user_group_names(db::Executor& ex,
                                                        std::string_view user_id);
// Company ids of the user's user_companies rows, in the order the database gives them.
core::Result<std::vector<std::string>> user_company_ids(db::Executor& ex,
                                                        std::string_view user_id);
core::Result<std::int64_t> count_users(db::Executor& ex);

struct ActiveUserRow {
  std::string id, username;
};
core::Result<std::optional<ActiveUserRow>> find_active_user(db::Executor& ex,
                                                            std::string_view user_id);

// One failed sign-in of the user at `at`, stored by one statement that raises the row's own
// count (or starts it again at 1 after a run-out lock) and sets the lock's end at the fifth, as
// LockState::add_failure does, both judged by the failure's own time: failures stored late, or
// in another order than they came, add up as they would have at once.
core::Status count_failure(db::Executor& ex, std::string_view user_id, core::Instant at);
// The same statement, tried once without waiting for another writer (db::Pool::try_write_now):
// while one holds the write lock it fails at once with the busy error.
core::Status try_count_failure_now(const db::Pool& pool, std::string_view user_id,
                                   core::Instant at);
// No failures and no lock, after a complete sign-in.
core::Status clear_failures(db::Executor& ex, std::string_view user_id);

// ---- the two sign-in steps and the second factor

struct SignInUser {
  std::string id, username, password_hash, display_name;
  std::int64_t active = 0;
  LockState lock;
  std::int64_t totp_enabled = 0;
  std::optional<std::string> locale;
};
core::Result<std::optional<SignInUser>> find_sign_in_user(db::Executor& ex,
                                                          std::string_view username);

// The pending session of the second step and the user behind it.
struct PendingSession {
  std::string user_id, expires_at;
  std::int64_t verified = 0;
  std::string username, display_name;
  std::optional<std::string> totp_secret;
  LockState lock;
};
core::Result<std::optional<PendingSession>> find_pending_session(db::Executor& ex,
                                                                 std::string_view id);
core::Status mark_session_verified(db::Executor& ex, std::string_view id);
core::Status delete_session(db::Executor& ex, std::string_view id);
// Every session with its expiry as stored; a row whose columns do not read as texts reads as
// none there.
struct SessionExpiry {
  std::optional<std::string> id, expires_at;
};
core::Result<std::vector<SessionExpiry>> session_expiries(db::Executor& ex);

// The second factor of a user as its routes judge it.
struct FactorRow {
  std::optional<std::string> secret;
  std::int64_t enabled = 0;
  std::string password_hash;
  LockState lock;
};
// The user's row must exist: a missing one is a Storage error.
core::Result<FactorRow> read_factor(db::Executor& ex, std::string_view user_id);
core::Result<std::optional<std::string>> totp_secret_of(db::Executor& ex, std::string_view user_id);
core::Status set_totp_secret(db::Executor& ex, std::string_view user_id, std::string_view sealed);
core::Status enable_totp(db::Executor& ex, std::string_view user_id);
// Switches the second factor off and forgets its secret.
core::Status disable_totp(db::Executor& ex, std::string_view user_id);
// The last time step spent by the user's codes; none before the first.
core::Result<std::optional<std::int64_t>> last_totp_step(db::Executor& ex,
                                                         std::string_view user_id);
// Spends the time step of an accepted code: true when it lies after the user's last spent step.
// The one statement decides, so that two requests with the same code cannot both pass.
core::Result<bool> spend_totp_step(db::Executor& ex, std::string_view user_id, std::int64_t step);

// ---- the first run

// Stored databases may still carry the legacy role column, which needs a value on insert.
bool has_role_column(db::Executor& ex);
struct FirstUser {
  std::string_view id, username, password_hash, display_name;
};
// The user, only while the users table is empty: the condition on the empty table makes the
// insert itself decide between two setups that passed the count together. The rows inserted.
core::Result<std::int64_t> insert_first_user(db::Executor& ex, const FirstUser& user,
                                             bool with_role);
// Access to company default and membership of its system group Admin. A failure of the access
// row is not reported.
core::Status grant_default_admin(db::Executor& ex, std::string_view user_id);

// The first active administrator, by creation. An unreadable second-factor flag refuses: it
// must never count as off; it is read first, so that its error is the one answered.
struct AdminRow {
  std::int64_t totp_enabled = 0;
  std::string id, username, display_name;
  std::optional<std::string> locale;
};
core::Result<std::optional<AdminRow>> first_admin(db::Executor& ex);

}  // namespace korvanta::auth::store
