#pragma once
// Sessions and the user reads shared by the sign-in routes: the one session-creation rule, the
// session answer, the session user of the self-service routes, and the account lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/records.h"
#include "core/date.h"
#include "core/error.h"
#include "db/pool.h"
#include "permissions/caller_store.h"

namespace korvanta::auth {

// The current time in the stored form of expires_at and locked_until (RFC 3339 UTC, +00:00).
std::string now_text();

// A stored end of validity (an invitation, a reset code; a session for its own answer at /me
// and /check and for the second sign-in step) has passed when it lies before now, compared as
// instants (the stored fraction digits vary); one that cannot be read counts as passed. An expiry
// equal to now has not passed here, as in the authentication middleware; the guards judge
// sessions by permissions::session_expired, where it has.
bool expiry_passed(std::string_view expires_at, core::Instant now);

// The lifetime setting read as a signed whole number of hours ("+48", "-1"); an empty text, a
// lone sign, any other character or an overflow gives 24. Values beyond ten years either way
// are held at ten years, so that the expiry instant can always be written.
std::int64_t session_lifetime_hours(std::string_view text);

// Inserts a new session of the user (lifetime from session_duration_hours of company default)
// and answers its id. verified false: the session waits for the second factor.
core::Result<std::string> create_session(db::Executor& ex, std::string_view user_id,
                                         bool verified);

// Group names of the user in every company, distinct and sorted; a failed read gives none.
std::vector<std::string> user_group_names(db::Executor& ex, std::string_view user_id);
// Company ids of the user's user_companies rows, in the order the database gives them.
core::Result<std::vector<std::string>> user_company_ids(db::Executor& ex,
                                                        std::string_view user_id);
core::Result<std::int64_t> count_users(db::Executor& ex);

// The user of the caller's own session (routes::own_session_user) while still active, with the
// name the authenticator app shows. AuthFailed "error.auth.invalid_session" when the user is
// gone or switched off meanwhile.
struct ActiveUser {
  std::string id, username;
};
core::Result<ActiveUser> active_user(db::Executor& ex, std::string_view user_id);

// The answer of /me and /check for the caller's own session as the gate read it, with the
// user's group names (distinct, sorted).
core::Result<SessionInfo> session_info(const permissions::SessionFacts& session,
                                       std::vector<std::string> groups);

// The account lock after repeated failures of either sign-in factor.
inline constexpr std::int64_t kMaxFailures = 5;
inline constexpr std::int64_t kLockSeconds = 900;

// The end of the lock that a failure at `at` sets, in the stored form.
std::string lock_end_after(core::Instant at);

struct FailureRecord {
  std::int64_t attempts = 0;
  std::optional<std::string> locked_until;  // set when this failure locked the account
};

struct LockState {
  std::int64_t failed_attempts = 0;
  std::optional<std::string> locked_until;
  // Locked now: locked_until lies after the current time.
  bool locked(std::string_view now) const;
  // A lock that has run out: its failures no longer count.
  bool expired(std::string_view now) const;
  // One more failure at `at`, judged by that time as the stored count judges it
  // (store::count_failure): the count starts again after a run-out lock, and the fifth failure
  // locks the account.
  FailureRecord add_failure(core::Instant at);
};

// The lock columns of a users row (failed_login_attempts, locked_until); both must read, as the
// lock decides access. lock_columns<T, &T::lock> reads them inside a row declaration.
core::Result<LockState> read_lock_state(const db::Row& row);
template <class T, LockState T::*Member>
core::Status lock_columns(const db::Row& row, T& out) {
  KORVANTA_TRY(lock, read_lock_state(row));
  out.*Member = std::move(lock);
  return {};
}

// Counts one more failure of the user now, `state` being the lock as read with the failures
// still waiting (auth/waiting_failures.h) and `beside` the failures that checks running beside
// this one counted since that read (CheckUnderWay::count_failure), and answers the count and the
// lock after it. The count never waits for another writer: what the database cannot take at once
// waits for the audit queue's writer. A count the database refuses otherwise (a trigger) is the
// error: the caller must not answer the attempt as a plain wrong guess.
core::Result<FailureRecord> record_failure(const db::Pool& pool, std::string_view user_id,
                                           LockState state, std::int64_t beside);
// Clears the count and the lock after a right answer, which signs in even when the clearing
// cannot be stored (a count left standing can only lock the account sooner): that is logged.
// Failures still waiting are dropped first, so that none is stored after the clearing.
void clear_failures_logged(db::Pool& pool, std::string_view user_id);

}  // namespace korvanta::auth
