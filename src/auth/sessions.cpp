#include "auth/sessions.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "auth/errors.h"
#include "core/date.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "db/settings_store.h"

namespace korvanta::auth {

namespace {
constexpr std::int64_t kDefaultLifetimeHours = 24;
constexpr std::int64_t kMaxLifetimeHours = 10 * 366 * 24;

struct SessionRow {
  std::string user_id, expires_at;
  std::int64_t verified = 0;
  std::string username, display_name;
  std::int64_t active = 0;
  std::optional<std::string> locale;
};

struct ActiveUserRow {
  std::string id, username;
};
}  // namespace
}  // namespace korvanta::auth

namespace korvanta {
// Every value that decides access must read; none falls back to a permissive default. Only the
// locale does.
template <> inline constexpr auto db::row_schema<auth::SessionRow> = db::row(
    db::req(&auth::SessionRow::user_id, "user_id"),
    db::req(&auth::SessionRow::expires_at, "expires_at"),
    db::req(&auth::SessionRow::verified, "verified"),
    db::req(&auth::SessionRow::username, "username"),
    db::req(&auth::SessionRow::display_name, "display_name"),
    db::req(&auth::SessionRow::active, "active"),
    db::tolerant(&auth::SessionRow::locale, "locale"));
template <> inline constexpr auto db::row_schema<auth::ActiveUserRow> = db::row(
    db::req(&auth::ActiveUserRow::id, "id"), db::req(&auth::ActiveUserRow::username, "username"));
}  // namespace korvanta

namespace korvanta::auth {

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

core::Result<std::string> create_session(const db::Pool& pool, std::string_view user_id,
                                         bool verified) {
  std::string id = core::new_uuid_v4();
  const auto hours =
      session_lifetime_hours(db::get_setting(pool, "default", "session_duration_hours", "24"));
  const std::string expires = core::rfc3339_utc(core::now() + std::chrono::hours(hours));
  auto ins = pool.execute(
      "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)",
      {id, user_id, expires, verified ? 1 : 0});
  if (!ins) return core::fail(storage_error(ins.error()));
  return id;
}

std::vector<std::string> user_group_names(const db::Pool& pool, std::string_view user_id) {
  auto rows = pool.fetch_all(
      "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
      "AND g.id = ug.group_id WHERE ug.user_id = ?1 ORDER BY g.name",
      {user_id});
  std::vector<std::string> out;
  if (!rows) return out;
  for (const auto& r : *rows) {
    auto name = r.text(0);
    if (!name) return {};
    out.push_back(std::move(*name));
  }
  return out;
}

core::Result<std::vector<std::string>> user_company_ids(const db::Pool& pool,
                                                        std::string_view user_id) {
  auto rows = pool.fetch_all("SELECT company_id FROM user_companies WHERE user_id = ?1", {user_id});
  if (!rows) return core::fail(storage_error(rows.error()));
  std::vector<std::string> out;
  for (const auto& r : *rows) {
    auto c = r.text(0);
    if (!c) return core::fail(storage_error(c.error()));
    out.push_back(std::move(*c));
  }
  return out;
}

core::Result<std::int64_t> count_users(const db::Pool& pool) {
  auto row = pool.fetch_one("SELECT COUNT(*) FROM users");
  if (!row) return core::fail(storage_error(row.error()));
  auto n = row->i64(0);
  if (!n) return core::fail(storage_error(n.error()));
  return *n;
}

core::Result<ActiveUser> active_user(const db::Pool& pool, std::string_view user_id) {
  db::Pool ex = pool;  // a handle on the same pool, as the fetch takes an Executor&
  KORVANTA_TRY(row, db::fetch_record<ActiveUserRow>(
                        ex, "SELECT id, username FROM users WHERE id = ?1 AND active = 1",
                        {user_id}));
  if (!row) return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  return ActiveUser{std::move(row->id), std::move(row->username)};
}

core::Result<SessionInfo> session_info(const db::Pool& pool,
                                       const std::optional<std::string>& token) {
  if (!token) return core::fail(core::DomainError::auth_failed("error.auth.no_session"));
  db::Pool ex = pool;
  KORVANTA_TRY(row, db::fetch_record<SessionRow>(
                        ex,
                        "SELECT s.user_id, s.expires_at, s.verified, u.username, "
                        "u.display_name, u.active, u.locale FROM sessions s JOIN users u ON "
                        "s.user_id = u.id WHERE s.id = ?1",
                        {*token}));
  if (!row) return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  if (expiry_passed(row->expires_at, core::now()))
    return core::fail(core::DomainError::auth_failed("error.auth.session_expired"));
  if (row->active == 0)
    return core::fail(core::DomainError::auth_failed("error.auth.account_deactivated"));
  if (row->verified == 0)
    return core::fail(core::DomainError::auth_failed("error.auth.2fa_required"));
  SessionInfo info;
  info.user_id = std::move(row->user_id);
  info.username = std::move(row->username);
  info.display_name = std::move(row->display_name);
  info.groups = user_group_names(pool, info.user_id);
  info.locale = row->locale.value_or("nl-NL");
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

FailureRecord record_failure(const db::Pool& pool, std::string_view user_id,
                             const LockState& state) {
  const std::string now = now_text();
  FailureRecord out;
  out.attempts = (state.expired(now) ? 0 : state.failed_attempts) + 1;
  if (out.attempts >= kMaxFailures) {
    out.locked_until = core::rfc3339_utc(core::now() + std::chrono::seconds(kLockSeconds));
    (void)pool.execute(
        "UPDATE users SET failed_login_attempts = ?2, locked_until = ?3 WHERE id = ?1",
        {user_id, out.attempts, *out.locked_until});
  } else if (state.expired(now)) {
    // The run-out lock goes with the count it belonged to.
    (void)pool.execute(
        "UPDATE users SET failed_login_attempts = ?2, locked_until = NULL WHERE id = ?1",
        {user_id, out.attempts});
  } else {
    (void)pool.execute("UPDATE users SET failed_login_attempts = ?2 WHERE id = ?1",
                       {user_id, out.attempts});
  }
  return out;
}

void clear_failures(const db::Pool& pool, std::string_view user_id) {
  (void)pool.execute(
      "UPDATE users SET failed_login_attempts = 0, locked_until = NULL WHERE id = ?1", {user_id});
}

}  // namespace korvanta::auth
