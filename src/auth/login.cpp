#include "auth/login.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "auth/errors.h"
#include "auth/password_hash.h"
#include "auth/sessions.h"
#include "auth/totp_secret_crypto.h"
#include "core/log.h"
#include "http/rate_limiter.h"

namespace korvanta::auth {

namespace {
constexpr std::string_view kSystem = "system";

std::shared_ptr<spdlog::logger> log() { return core::logger("korvanta_api::routes::auth"); }


struct UserRow {
  std::string id, username, password_hash, display_name;
  bool active = false;
  LockState lock;
  bool totp_enabled = false;
  std::string locale;
};

// Every column that decides the sign-in must read; an unreadable one refuses (Storage, 500)
// instead of counting as a harmless value. Only the locale falls back.
core::Result<UserRow> read_user(const db::Row& r) {
  UserRow u;
  auto id = r.text(0);
  auto name = r.text(1);
  auto hash = r.text(2);
  auto display = r.text(3);
  auto active = r.i64(4);
  auto failed = r.i64(5);
  auto locked = r.opt_text(6);
  auto totp = r.i64(7);
  for (const db::DbError* e :
       {id ? nullptr : &id.error(), name ? nullptr : &name.error(),
        hash ? nullptr : &hash.error(), display ? nullptr : &display.error(),
        active ? nullptr : &active.error(), failed ? nullptr : &failed.error(),
        locked ? nullptr : &locked.error(), totp ? nullptr : &totp.error()})
    if (e) return core::fail(storage_error(*e));
  if ((*active != 0 && *active != 1) || (*totp != 0 && *totp != 1))
    return core::fail(core::DomainError::storage("unreadable sign-in flags of user " + *id));
  u.id = std::move(*id);
  u.username = std::move(*name);
  u.password_hash = std::move(*hash);
  u.display_name = std::move(*display);
  u.active = *active == 1;
  u.lock = LockState{*failed, std::move(*locked)};
  u.totp_enabled = *totp == 1;
  auto locale = r.text(8);
  u.locale = locale ? std::move(*locale) : std::string("nl-NL");
  return u;
}
}  // namespace

core::Result<LoginAnswer> login(const db::Pool& pool, http::RateLimiter& limiter,
                                std::string_view ip, const LoginRequest& body) {
  const std::string ip_key(ip);
  const std::string user_key = "user:" + body.username;

  if (limiter.is_limited(ip_key)) {
    log()->warn("Login rate-limited for IP {}", ip);
    audit::write_entry(pool, kSystem, "login_blocked", "ip", ip, "rate limited");
    return core::fail(login_rate_limited());
  }
  if (limiter.is_limited(user_key)) {
    log()->warn("Login rate-limited for user {}", body.username);
    audit::write_entry(pool, kSystem, "login_blocked", "user", body.username, "rate limited");
    return core::fail(login_rate_limited());
  }

  auto row = pool.fetch_optional(
      "SELECT id, username, password_hash, display_name, active, failed_login_attempts, "
      "locked_until, totp_enabled, locale FROM users WHERE username = ?1",
      {body.username});
  if (!row) return core::fail(storage_error(row.error()));
  if (!*row) {
    verify_against_dummy(body.password);
    limiter.record(ip_key);
    limiter.record(user_key);
    audit::write_entry(pool, kSystem, "login_failed", "user", body.username,
                       fmt::format("unknown user, ip={}", ip));
    return core::fail(auth_failed("error.auth.invalid_credentials"));
  }
  auto user = read_user(**row);
  if (!user) return core::fail(std::move(user.error()));

  if (user->lock.locked(now_text())) {
    log()->warn("Login attempt for locked account {} from {}", body.username, ip);
    audit::write_entry(pool, kSystem, "login_blocked", "user", user->id, "account locked");
    return core::fail(auth_failed("error.auth.rate_limited"));
  }
  if (!user->active) return core::fail(auth_failed("error.auth.account_deactivated"));

  auto ok = verify_password(user->password_hash, body.password);
  if (!ok) return core::fail(std::move(ok.error()));
  if (!*ok) {
    limiter.record(ip_key);
    limiter.record(user_key);
    auto failure = record_failure(pool, user->id, user->lock);
    if (failure.locked_until)
      log()->warn("Account {} locked until {} after {} failures", body.username,
                  *failure.locked_until, failure.attempts);
    audit::write_entry(pool, kSystem, "login_failed", "user", user->id,
                       fmt::format("wrong password, ip={}, attempt={}", ip, failure.attempts));
    return core::fail(auth_failed("error.auth.invalid_credentials"));
  }

  limiter.clear(ip_key);
  limiter.clear(user_key);
  // With the second factor on, the sign-in is complete only after the code: until then the
  // failure count stays, so that wrong codes keep adding to earlier failures.
  if (!user->totp_enabled) clear_failures(pool, user->id);
  auto session = create_session(pool, user->id, !user->totp_enabled);
  if (!session) return core::fail(std::move(session.error()));

  if (user->totp_enabled) {
    audit::write_entry(pool, kSystem, "login_2fa_pending", "user", user->id,
                       fmt::format("{}, ip={}", body.username, ip));
    SecondFactorRequired answer;
    answer.session_id = std::move(*session);
    return answer;
  }
  auto companies = user_company_ids(pool, user->id);
  if (!companies) return core::fail(std::move(companies.error()));
  SignedIn answer;
  answer.session_id = std::move(*session);
  answer.user = UserSummary{user->id,
                            user->username,
                            user->display_name,
                            user_group_names(pool, user->id),
                            std::move(*companies),
                            user->locale};
  audit::write_entry(pool, kSystem, "login", "user", user->id,
                     fmt::format("{}, ip={}", body.username, ip));
  return answer;
}

core::Result<TotpSignedIn> totp_login(const db::Pool& pool, http::RateLimiter& limiter,
                                      TotpReplayGuard& replay,
                                      const integrations::crypto::MasterKey& key,
                                      const TotpLoginBody& body) {
  const std::string limit_key = "totp:" + body.session_id;
  if (limiter.is_limited(limit_key)) return core::fail(login_rate_limited());
  limiter.record(limit_key);

  auto row = pool.fetch_optional(
      "SELECT s.user_id, s.expires_at, s.verified, u.username, u.display_name, u.totp_secret, "
      "u.failed_login_attempts, u.locked_until FROM sessions s JOIN users u ON s.user_id = u.id "
      "WHERE s.id = ?1",
      {body.session_id});
  if (!row) return core::fail(storage_error(row.error()));
  if (!*row) return core::fail(auth_failed("error.auth.invalid_session"));
  const db::Row& r = **row;
  auto user_id = r.text(0);
  auto expires = r.text(1);
  auto verified = r.i64(2);
  auto username = r.text(3);
  auto display = r.text(4);
  auto secret = r.opt_text(5);
  auto failed = r.i64(6);
  auto locked = r.opt_text(7);
  for (const db::DbError* e :
       {user_id ? nullptr : &user_id.error(), expires ? nullptr : &expires.error(),
        verified ? nullptr : &verified.error(), username ? nullptr : &username.error(),
        display ? nullptr : &display.error(), secret ? nullptr : &secret.error(),
        failed ? nullptr : &failed.error(), locked ? nullptr : &locked.error()})
    if (e) return core::fail(storage_error(*e));

  const std::string now = now_text();
  if (*expires < now) return core::fail(auth_failed("error.auth.session_expired"));
  if (*verified != 0)
    return core::fail(core::DomainError::validation("error.auth.session_already_verified"));
  if (!*secret) return core::fail(core::DomainError::internal("TOTP secret not found"));
  const LockState lock{*failed, std::move(*locked)};
  if (lock.locked(now)) return core::fail(auth_failed("error.auth.rate_limited"));

  auto plain = open_totp_secret(key, **secret);
  if (!plain) return core::fail(std::move(plain.error()));
  auto step = matching_totp_step(*plain, body.code, core::now());
  if (!step) return core::fail(std::move(step.error()));
  if (!*step || !replay.accept(*user_id, **step)) {
    auto failure = record_failure(pool, *user_id, lock);
    if (failure.locked_until)
      log()->warn("Account {} locked until {} after {} failures", *username,
                  *failure.locked_until, failure.attempts);
    audit::write_entry(pool, kSystem, "totp_login_failed", "user", *user_id, "invalid code");
    return core::fail(auth_failed("error.auth.invalid_totp"));
  }

  auto upd = pool.execute("UPDATE sessions SET verified = 1 WHERE id = ?1", {body.session_id});
  if (!upd) return core::fail(storage_error(upd.error()));
  clear_failures(pool, *user_id);
  auto companies = user_company_ids(pool, *user_id);
  if (!companies) return core::fail(std::move(companies.error()));
  TotpSignedIn answer;
  answer.session_id = body.session_id;
  answer.user = TotpUserSummary{*user_id, *username, *display, user_group_names(pool, *user_id),
                                std::move(*companies)};
  audit::write_entry(pool, kSystem, "login_2fa_verified", "user", *user_id, *username);
  return answer;
}

void logout(const db::Pool& pool, const std::optional<std::string>& token) {
  if (token) (void)pool.execute("DELETE FROM sessions WHERE id = ?1", {*token});
}

}  // namespace korvanta::auth
