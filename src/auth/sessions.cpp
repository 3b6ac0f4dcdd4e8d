#include "auth/sessions.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <spdlog/spdlog.h>

#include "auth/errors.h"
#include "auth/session_store.h"
#include "auth/waiting_failures.h"
#include "core/date.h"
#include "core/log.h"
#include "core/uuid.h"
#include "db/settings_store.h"
#include "permissions/session.h"

namespace korvanta::auth {

namespace {
constexpr std::int64_t kDefaultLifetimeHours = 24;
constexpr std::int64_t kMaxLifetimeHours = 10 * 366 * 24;
}  // namespace

std::string now_text() { return core::rfc3339_utc(core::now()); }

bool expiry_passed(std::string_view expires_at, core::Instant now) {
  auto until = core::parse_rfc3339(expires_at);
  return !until || *until < now;
}

std::int64_t session_lifetime_hours(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return kDefaultLifetimeHours;
  for (char c : digits)
    if (c < '0' || c > '9') return kDefaultLifetimeHours;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // -9223372036854775808 is in range although its magnitude is not.
    if (!(negative && digits == "9223372036854775808")) return kDefaultLifetimeHours;
    return -kMaxLifetimeHours;
  }
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return kDefaultLifetimeHours;
  if (negative) v = -v;
  return std::clamp(v, -kMaxLifetimeHours, kMaxLifetimeHours);
}

// The statements below run on the executor the caller gives: the pool, or its transaction.

core::Result<std::string> create_session(db::Executor& ex, std::string_view user_id,
                                         bool verified) {
  std::string id = core::new_uuid_v4();
  const auto hours =
      session_lifetime_hours(db::get_setting(ex, "default", "session_duration_hours", "24"));
  const std::string expires = core::rfc3339_utc(core::now() + std::chrono::hours(hours));
  KORVANTA_CHECK(store::insert_session(ex, id, user_id, expires, verified));
  return id;
}

std::vector<std::string> user_group_names(db::Executor& ex, std::string_view user_id) {
  auto names = store::user_group_names(ex, user_id);
  if (!names) return {};
  return std::move(*names);
}

core::Result<std::vector<std::string>> user_company_ids(db::Executor& ex,
                                                        std::string_view user_id) {
  return store::user_company_ids(ex, user_id);
}

core::Result<std::int64_t> count_users(db::Executor& ex) {
  return store::count_users(ex);
}

core::Result<ActiveUser> active_user(db::Executor& ex, std::string_view user_id) {
  KORVANTA_TRY(row, store::find_active_user(ex, user_id));
  if (!row) return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  return ActiveUser{std::move(row->id), std::move(row->username)};
}

core::Result<SessionInfo> session_info(const permissions::SessionFacts& session,
                                       std::vector<std::string> groups) {
  if (expiry_passed(session.expires_at, core::now()))
    return core::fail(core::DomainError::auth_failed("error.auth.session_expired"));
  if (session.active == 0)
    return core::fail(core::DomainError::auth_failed("error.auth.account_deactivated"));
  if (session.verified == 0)
    return core::fail(core::DomainError::auth_failed("error.auth.2fa_required"));
  SessionInfo info;
  info.user_id = session.user_id;
  info.username = session.username;
  info.display_name = session.display_name;
  info.groups = std::move(groups);
  info.locale = session.locale.value_or("nl-NL");
  return info;
}

core::Result<LockState> read_lock_state(const db::Row& row) {
  KORVANTA_TRY(failed, db::storage_result(row.i64("failed_login_attempts")));
  KORVANTA_TRY(until, db::storage_result(row.opt_text("locked_until")));
  return LockState{failed, std::move(until)};
}

bool LockState::locked(std::string_view now) const {
  return locked_until && !locked_until->empty() && std::string_view(*locked_until) > now;
}

bool LockState::expired(std::string_view now) const {
  return locked_until && !locked_until->empty() && std::string_view(*locked_until) <= now;
}

std::string lock_end_after(core::Instant at) {
  return core::rfc3339_utc(at + std::chrono::seconds(kLockSeconds));
}

FailureRecord LockState::add_failure(core::Instant at) {
  const bool ran_out = expired(core::rfc3339_utc(at));
  failed_attempts = (ran_out ? 0 : failed_attempts) + 1;
  // A run-out lock goes with the count it belonged to; a running one stays.
  if (failed_attempts >= kMaxFailures)
    locked_until = lock_end_after(at);
  else if (ran_out)
    locked_until.reset();
  FailureRecord out;
  out.attempts = failed_attempts;
  if (failed_attempts >= kMaxFailures) out.locked_until = locked_until;
  return out;
}

core::Result<FailureRecord> record_failure(const db::Pool& pool, std::string_view user_id,
                                           LockState state, std::int64_t beside) {
  const core::Instant at = core::now();
  for (std::int64_t i = 0; i < beside; ++i) state.add_failure(at);
  FailureRecord out = state.add_failure(at);
  KORVANTA_CHECK(count_failure_now_or_later(pool, user_id, at));
  return out;
}

void clear_failures_logged(db::Pool& pool, std::string_view user_id) {
  forget_waiting_failures(pool, user_id);
  if (auto cleared = store::clear_failures(pool, user_id); !cleared)
    core::logger("korvanta_api::routes::auth")
        ->warn("Failed sign-in count of user {} not cleared: {}", user_id, cleared.error().text());
}

}  // namespace korvanta::auth
