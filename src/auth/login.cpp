#include "auth/login.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "auth/errors.h"
#include "auth/password_hash.h"
#include "auth/request_audit.h"
#include "auth/session_store.h"
#include "auth/sign_in_limiter.h"
#include "auth/sessions.h"
#include "auth/totp_service.h"
#include "auth/waiting_failures.h"
#include "core/date.h"
#include "core/log.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "http/client_address.h"
#include "permissions/session.h"

namespace korvanta::auth {

namespace {
constexpr std::string_view kSystem = "system";

std::shared_ptr<spdlog::logger> log() { return core::logger("korvanta_api::routes::auth"); }

// A stored sign-in flag reads only as 0 or 1; anything else is an unreadable row.
bool flag(std::int64_t v) { return v == 0 || v == 1; }

// Every row of a sign-in goes through the audit queue, written behind any lock another writer
// holds: a refusal is answered at once and holds no worker for the database, whoever floods it.
void sign_in_row(db::Pool& pool, std::string_view action, std::string_view entity_type,
                 std::string_view entity_id, std::string details) {
  queue_audit_row(pool, audit::AuditEntry{std::string(kSystem), std::nullopt, std::string(action),
                                          std::string(entity_type), std::string(entity_id),
                                          std::move(details)});
}

// The row of an account found by `key`, its lock read with the failures still waiting counted
// in (auth/waiting_failures.h), and the check of its answer that may run; none when there is no
// such row.
template <class Row>
struct Counted {
  std::optional<Row> row;
  CheckUnderWay check;
};
template <class Row>
core::Result<Counted<Row>> read_counted(
    const db::Pool& pool, std::string Row::*account,
    core::Result<std::optional<Row>> (*read)(db::Executor&, std::string_view),
    std::string_view key) {
  return read_with_waiting(pool, [&](db::Executor& ex, const WaitingFailures& waiting)
                                     -> core::Result<Counted<Row>> {
    KORVANTA_TRY(row, read(ex, key));
    Counted<Row> out{std::move(row), {}};
    if (!out.row) return out;
    waiting.add_to((*out.row).*account, out.row->lock);
    out.check = waiting.begin_check((*out.row).*account, out.row->lock);
    return out;
  });
}

}  // namespace

core::Result<LoginAnswer> login(db::Pool& pool, SignInLimiter& limiter,
                                std::string_view ip, const LoginRequest& body) {
  const std::string ip_key = http::address_limit_key(ip);

  if (limiter.addresses.is_limited(ip_key)) {
    log()->warn("Login rate-limited for IP {}", ip);
    sign_in_row(pool, "login_blocked", "ip", ip, "rate limited");
    return core::fail(login_rate_limited());
  }

  auto found = read_counted(pool, &store::SignInUser::id, store::find_sign_in_user, body.username);
  if (!found) return core::fail(std::move(found.error()));
  const std::optional<store::SignInUser>& user = found->row;
  // The per-user limit keys on the user the name found, never on the text a caller sends: an
  // unknown name is counted against the address alone, and leaves no key of its own behind.
  const std::string user_key = user ? "user:" + user->id : std::string();
  if (user && limiter.accounts.is_limited(user_key)) {
    log()->warn("Login rate-limited for user {}", body.username);
    sign_in_row(pool, "login_blocked", "user", user->id, "rate limited");
    return core::fail(login_rate_limited());
  }
  if (!user) {
    verify_against_dummy(body.password);
    limiter.addresses.record(ip_key);
    sign_in_row(pool, "login_failed", "user", body.username,
                fmt::format("unknown user, ip={}", ip));
    return core::fail(auth_failed("error.auth.invalid_credentials"));
  }
  if (!flag(user->active) || !flag(user->totp_enabled))
    return core::fail(core::DomainError::storage("unreadable sign-in flags of user " + user->id));
  const LockState& lock = user->lock;
  const bool totp_enabled = user->totp_enabled == 1;
  const std::string locale = user->locale.value_or("nl-NL");

  // Locked, or so many checks under way that it would be once they all failed.
  if (!found->check) {
    log()->warn("Login attempt for locked account {} from {}", body.username, ip);
    sign_in_row(pool, "login_blocked", "user", user->id, "account locked");
    return core::fail(auth_failed("error.auth.rate_limited"));
  }
  if (user->active != 1) return core::fail(auth_failed("error.auth.account_deactivated"));

  auto ok = verify_password(user->password_hash, body.password);
  if (!ok) return core::fail(std::move(ok.error()));
  if (!*ok) {
    limiter.addresses.record(ip_key);
    limiter.accounts.record(user_key);
    auto failure = record_failure(pool, user->id, lock, found->check.count_failure());
    if (!failure) return core::fail(std::move(failure.error()));
    if (failure->locked_until)
      log()->warn("Account {} locked until {} after {} failures", body.username,
                  *failure->locked_until, failure->attempts);
    sign_in_row(pool, "login_failed", "user", user->id,
                fmt::format("wrong password, ip={}, attempt={}", ip, failure->attempts));
    return core::fail(auth_failed("error.auth.invalid_credentials"));
  }

  auto session = create_session(pool, user->id, !totp_enabled);
  if (!session) return core::fail(std::move(session.error()));
  // Only a sign-in that got its session clears anything. With the second factor on, it is
  // complete only after the code: until then the failure count stays, so that wrong codes keep
  // adding to earlier failures.
  limiter.addresses.clear(ip_key);
  limiter.accounts.clear(user_key);
  if (!totp_enabled) clear_failures_logged(pool, user->id);

  if (totp_enabled) {
    sign_in_row(pool, "login_2fa_pending", "user", user->id,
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
                            locale};
  sign_in_row(pool, "login", "user", user->id, fmt::format("{}, ip={}", body.username, ip));
  return answer;
}

core::Result<TotpSignedIn> totp_login(db::Pool& pool, SignInLimiter& limiter,
                                      std::string_view ip, const master_key::Key& key,
                                      const TotpLoginBody& body) {
  // The address first, as at the password sign-in: a limited client is refused before anything
  // is looked at, and the refusal is not counted.
  const std::string ip_key = http::address_limit_key(ip);
  if (limiter.addresses.is_limited(ip_key)) {
    log()->warn("Two-factor sign-in rate-limited for IP {}", ip);
    return core::fail(login_rate_limited());
  }
  // Only an existing waiting session is counted under its id: an id that is not one the server
  // could have made, or that names no session, leaves nothing behind.
  if (!core::is_uuid(body.session_id)) return core::fail(auth_failed("error.auth.invalid_session"));
  auto found = read_counted(pool, &store::PendingSession::user_id, store::find_pending_session,
                            body.session_id);
  if (!found) return core::fail(std::move(found.error()));
  const std::optional<store::PendingSession>& pending = found->row;
  if (!pending) return core::fail(auth_failed("error.auth.invalid_session"));
  const std::string limit_key = "totp:" + body.session_id;
  if (limiter.code_sessions.is_limited(limit_key)) return core::fail(login_rate_limited());
  limiter.code_sessions.record(limit_key);
  const std::string& user_id = pending->user_id;
  const std::string& username = pending->username;

  if (expiry_passed(pending->expires_at, core::now()))
    return core::fail(auth_failed("error.auth.session_expired"));
  if (pending->verified != 0)
    return core::fail(core::DomainError::validation("error.auth.session_already_verified"));
  if (!pending->totp_secret)
    return core::fail(core::DomainError::internal("TOTP secret not found"));
  const LockState& lock = pending->lock;
  if (!found->check) return core::fail(auth_failed("error.auth.rate_limited"));

  // The session is signed in together with the code's spending: a second sending of the same
  // code finds it spent and the session signed in at once.
  auto accepted = accept_totp_code(pool, key, user_id, *pending->totp_secret, body.code,
                                   [&](db::Executor& tx) {
                                     return store::mark_session_verified(tx, body.session_id);
                                   });
  if (!accepted) return core::fail(std::move(accepted.error()));
  if (!*accepted) {
    // The same code sent twice at once: the other sending signed this session in with it, which
    // is no wrong guess to count.
    KORVANTA_TRY(now, store::find_pending_session(pool, body.session_id));
    if (now && now->verified != 0)
      return core::fail(core::DomainError::validation("error.auth.session_already_verified"));
    limiter.addresses.record(ip_key);
    auto failure = record_failure(pool, user_id, lock, found->check.count_failure());
    if (!failure) return core::fail(std::move(failure.error()));
    if (failure->locked_until)
      log()->warn("Account {} locked until {} after {} failures", username,
                  *failure->locked_until, failure->attempts);
    sign_in_row(pool, "totp_login_failed", "user", user_id, "invalid code");
    return core::fail(auth_failed("error.auth.invalid_totp"));
  }

  limiter.addresses.clear(ip_key);
  clear_failures_logged(pool, user_id);
  auto companies = user_company_ids(pool, user_id);
  if (!companies) return core::fail(std::move(companies.error()));
  TotpSignedIn answer;
  answer.session_id = body.session_id;
  answer.user = TotpUserSummary{user_id, username, pending->display_name,
                                user_group_names(pool, user_id), std::move(*companies)};
  sign_in_row(pool, "login_2fa_verified", "user", user_id, username);
  return answer;
}

core::Status logout(db::Pool& pool, const std::optional<std::string>& token) {
  if (!token) return {};
  return store::delete_session(pool, *token);
}

}  // namespace korvanta::auth
