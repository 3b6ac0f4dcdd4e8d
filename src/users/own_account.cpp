/*
 * Lets users change their own password and locale, and reset a forgotten password with a mailed
 * code. A reset takes two calls: forgot_password answers without waiting and leaves the work to
 * issue_reset_code on the background thread, which stores the digest of a new code and mails the
 * code itself; reset_password_with_code later finds the row by that digest and consumes it. Both
 * calls count against the rate limiter before doing anything else. Each way of setting a password
 * writes the new hash and ends sessions in one transaction, so neither happens without the other.
 */
#include "users/own_account.h"

#include <chrono>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "users/background_mail.h"
#include "auth/password_hash.h"
#include "auth/sessions.h"
#include "users/user_store.h"
#include "core/date.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "db/fetch.h"
#include "http/client_address.h"
#include "http/rate_limiter.h"
#include "smtp/send_email.h"

namespace korvanta::users {

namespace {

auto own_log() {
  static auto l = core::logger("korvanta_api::routes::auth");
  return l;
}

// A refused request is not recorded, so calls made while the limit holds do not add to the count.
core::Status count_reset_request(http::RateLimiter& limiter, const std::string& key) {
  if (limiter.is_limited(key))
    return core::fail(core::DomainError::rate_limited("error.auth.rate_limited"));
  limiter.record(key);
  return {};
}

std::string reset_mail_body(std::string_view username, std::string_view code) {
  std::string body;
  body += "Dear ";
  body += username;
  body += ",\n\nA password reset was requested for your account.\n\n"
          "Use the following code to reset your password:\n\n";
  body += code;
  body += "\n\nThis code is valid for 1 hour.\n\n"
          "If you did not request this, you can ignore this message.\n\n"
          "Kind regards,\nKorvanta";
  return body;
}

}  // namespace

// invite_client stores addresses in this form and forgot_password searches by it, so case and
// surrounding spaces do not keep an account from being found. Changing the form here would
// separate new lookups from the addresses already stored.
std::optional<std::string> normalise_mail_address(std::string_view address) {
  std::string out = core::to_lower(core::trim(address));
  // A line break left inside the address could begin a new header line in a mail, so such an
  // address is refused, not repaired.
  if (out.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return out;
}

core::Result<AccountStatus> change_own_password(db::Pool& pool, const OwnSession& own,
                                                const ChangeOwnPasswordBody& body) {
  const std::string& user = own.user_id;
  if (body.new_password.size() < kOwnPasswordMinBytes)
    return core::fail(core::DomainError::validation("error.auth.password_min_length"));
  KORVANTA_TRY(stored, store::password_hash_of(pool, user));
  // No stored hash for the session's user is answered as an invalid session, not as a wrong
  // password.
  if (!stored) return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  KORVANTA_TRY(right, auth::verify_password(*stored, body.current_password));
  // A wrong password is a false result, apart from the error of a check that could not be made;
  // only the wrong password is audited.
  if (!right) {
    audit::write_entry(pool, "system", "change_own_password_failed", "user", user,
                       "wrong current password");
    return core::fail(core::DomainError::auth_failed("error.auth.wrong_password"));
  }
  // Done before the write scope opens, because the deliberately slow hash would otherwise keep
  // other writers waiting.
  KORVANTA_TRY(hash, auth::hash_password(body.new_password));
  {
    KORVANTA_TRY(scope, db::storage_result(db::write_scope(pool)));
    KORVANTA_CHECK(store::set_password_hash(*scope, user, hash));
    // Whoever else holds a session of this account loses it; the caller keeps this one.
    KORVANTA_CHECK(store::end_sessions(*scope, user, std::string_view(own.session_id)));
    KORVANTA_CHECK(db::storage_status(scope.commit()));
  }
  audit::write_entry(pool, "system", "change_own_password", "user", user, std::nullopt);
  return AccountStatus{"password_changed"};
}

core::Result<LocaleChanged> change_own_locale(db::Pool& pool, std::string_view user,
                                              const ChangeLocaleBody& body) {
  std::string locale = core::trim(body.locale);
  // The length is that of the trimmed text in bytes; a text of exactly kLocaleMaxBytes still
  // passes.
  if (locale.empty() || locale.size() > kLocaleMaxBytes)
    return core::fail(core::DomainError::validation("error.auth.invalid_locale"));
  KORVANTA_CHECK(store::set_locale(pool, user, locale));
  audit::write_entry(pool, "system", "change_own_locale", "user", user, locale);
  return LocaleChanged{"ok", std::move(locale)};
}

core::Result<AccountMessage> forgot_password(db::Pool& pool, const master_key::Key& key,
                                             http::RateLimiter& limiter,
                                             std::string_view client_address,
                                             const ForgotPasswordBody& body) {
  // The "forgot:" and "reset:" prefixes keep the two counts apart, so asking for codes does not
  // use up the attempts to redeem one, even with a shared limiter.
  KORVANTA_CHECK(count_reset_request(limiter, fmt::format("forgot:{}", http::address_limit_key(client_address))));
  AccountMessage answer{"ok", std::string(kForgotMessage)};
  auto email = normalise_mail_address(body.email);
  // An unusable address gets the same answer as a usable one, and no job is queued for it.
  if (!email || email->empty()) return answer;
  // The job can outlive the request, so it captures pool, key and address by value; references to
  // the parameters could dangle. It is mutable because issue_reset_code takes the pool by
  // non-const reference.
  run_in_background([pool, key, email = std::move(*email)]() mutable {
    issue_reset_code(pool, key, email);
  });
  return answer;
}

// Reset mails one account is sent in an hour, whoever asks and from wherever.
constexpr std::int64_t kResetMailsPerHour = 5;

// Returns nothing because no caller is left to tell: each failure ends in the log. The code is
// stored before it is mailed, and the write scope is closed before the mail is sent, so a slow
// mail server does not hold it open.
void issue_reset_code(db::Pool& pool, const master_key::Key& key,
                      const std::string& normalised_email) {
  auto user = store::user_by_email(pool, normalised_email);
  if (!user) {
    own_log()->error("Password reset lookup failed: {}", user.error().text());
    return;
  }
  if (!*user) {
    own_log()->debug("Password reset requested for unknown email: {}", normalised_email);
    return;
  }
  const std::string code = core::new_uuid_v4() + "-" + core::new_uuid_v4();
  const std::string digest = core::sha256_hex(code);
  const std::string expires = core::rfc3339_utc(core::now() + std::chrono::seconds(3600));
  {
    auto scope = db::write_scope(pool);
    if (!scope) {
      own_log()->error("Password reset code not stored: {}", scope.error().text());
      return;
    }
    // A flood of forgot-password calls from many addresses mails one account at most this
    // often: the address counts cannot bound it once their table is full.
    auto recent = store::recent_reset_codes(**scope, (*user)->id, core::rfc3339_utc(core::now()));
    if (!recent) {
      own_log()->error("Password reset code not stored: {}", recent.error().text());
      return;
    }
    // With 4 recent codes this request makes the fifth and goes on; with 5 it stops, before the
    // older code is retired, so the last one mailed stays usable.
    if (*recent >= kResetMailsPerHour) {
      own_log()->warn("Password reset not sent: {} codes sent to this account in the last hour",
                      *recent);
      return;
    }
    // At most one usable code per user: the newest.
    auto retired = store::retire_reset_codes(**scope, (*user)->id);
    // Retiring must come first, or it would take the new code with it. If it fails, stored carries
    // that error and nothing is inserted.
    auto stored = retired ? store::insert_reset_code(**scope, digest, (*user)->id,
                                                     expires)
                          : retired;
    // The commit is tried only when the insert succeeded; the log text below tells the two
    // failures apart by stored.
    if (!stored || !scope->commit()) {
      own_log()->error("Password reset code not stored: {}",
                       stored ? "commit failed" : stored.error().text());
      return;
    }
  }
  auto sent = smtp::send_email(pool, key, normalised_email, "Korvanta - Password Reset",
                               reset_mail_body((*user)->username, code));
  if (!sent) {
    own_log()->warn("Failed to send password reset email to {}: {}", normalised_email,
                    sent.error().text());
    // A code nobody was mailed is no code, and counts for none of the hour's five: stored first,
    // so that a burst of calls still yields five at most, and dropped once its mail failed.
    if (auto dropped = store::delete_reset_code(pool, digest); !dropped)
      own_log()->error("Password reset code not dropped: {}", dropped.error().text());
  }
  audit::write_entry(pool, "system", "password_reset_requested", "user", (*user)->id,
                     normalised_email);
}

core::Result<AccountMessage> reset_password_with_code(db::Pool& pool,
                                                      http::RateLimiter& limiter,
                                                      std::string_view client_address,
                                                      const ResetPasswordTokenBody& body) {
  KORVANTA_CHECK(count_reset_request(limiter, fmt::format("reset:{}", http::address_limit_key(client_address))));
  if (body.new_password.size() < kOwnPasswordMinBytes)
    return core::fail(core::DomainError::validation("error.auth.password_min_length"));
  const std::string digest = core::sha256_hex(body.token);
  // Only a used code is named as such; an unknown and an expired one get the same error, so the
  // answer does not tell them apart.
  auto refusal = [&](const std::optional<store::ResetCodeRow>& row) {
    if (row && row->used)
      return core::DomainError::auth_failed("error.auth.reset_code_used");
    return core::DomainError::auth_failed("error.auth.invalid_reset_code");
  };
  // A first look refuses unknown, used and expired codes before any hashing work.
  KORVANTA_TRY(row, store::find_reset_code(pool, digest));
  // Reads the clock at each call, so a code that expires while the password is being hashed passes
  // the first look and is refused by the second.
  auto usable = [](const std::optional<store::ResetCodeRow>& r) {
    return r && !r->used && !auth::expiry_passed(r->expires_at, core::now());
  };
  if (!usable(row)) return core::fail(refusal(row));
  KORVANTA_TRY(hash, auth::hash_password(body.new_password));
  std::string user;
  {
    // Read again under the write lock and consumed in the same transaction, so that two
    // requests with one code cannot both pass; the expiry is compared as an instant here.
    KORVANTA_TRY(scope, db::storage_result(db::write_scope(pool)));
    KORVANTA_TRY(current, store::find_reset_code(*scope, digest));
    if (!usable(current)) return core::fail(refusal(current));
    KORVANTA_TRY(consumed, store::consume_reset_code(*scope, digest));
    // Consuming can come back empty although the row just read looked usable; refusal then reports
    // an invalid code, since that row was not marked used.
    if (!consumed) return core::fail(refusal(current));
    user = std::move(*consumed);
    KORVANTA_CHECK(store::set_password_hash(*scope, user, hash));
    // No session id is passed to be spared, unlike in change_own_password: whoever resets by code
    // has no session here to keep.
    KORVANTA_CHECK(store::end_sessions(*scope, user, std::nullopt));
    KORVANTA_CHECK(db::storage_status(scope.commit()));
  }
  // Written after the commit, so the entry stands only for a reset that took effect.
  audit::write_entry(pool, "system", "password_reset_completed", "user", user, std::nullopt);
  return AccountMessage{"ok", std::string(kResetDoneMessage)};
}

}  // namespace korvanta::users
