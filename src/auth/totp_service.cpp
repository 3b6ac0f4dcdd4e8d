/*
 * Enrols, activates and removes a user's second factor, and spends the codes it accepts. Setup
 * stores a sealed secret, verify switches the factor on once a code of that secret is accepted,
 * and disable switches it off after a password check. Setup of a factor that is already on, and
 * disable, first read the user's row together with failures not yet stored, and take a check that
 * a wrong answer turns into a counted failure. The audit entry of each change follows the write it
 * reports.
 */
#include "auth/totp_service.h"

#include "audit/audit_log.h"
#include "auth/errors.h"
#include "auth/password_hash.h"
#include "auth/qr_png.h"
#include "auth/session_store.h"
#include "auth/sessions.h"
#include "auth/totp.h"
#include "auth/totp_secret_crypto.h"
#include "auth/waiting_failures.h"
#include "db/fetch.h"

namespace korvanta::auth {

// False means the code matches no nearby step or its step is already spent; an error means the
// secret could not be opened or used, or the storage failed. Callers must keep the two apart,
// since only the first is a wrong answer.
core::Result<bool> accept_totp_code(db::Executor& ex, const master_key::Key& key,
                                    std::string_view user_id, std::string_view sealed_secret,
                                    std::string_view code,
                                    const std::function<core::Status(db::Executor&)>& with_spend) {
  auto plain = open_totp_secret(key, sealed_secret);
  if (!plain) return core::fail(std::move(plain.error()));
  auto step = matching_totp_step(*plain, code, core::now());
  if (!step) return core::fail(std::move(step.error()));
  if (!*step) return false;
  // A replayed code is refused by reading alone, so that it waits for no other writer; the
  // spending statement still decides between two requests with the same new code.
  KORVANTA_TRY(last, store::last_totp_step(ex, user_id));
  // With step 100 stored, codes of steps 99 and 100 are refused and one of step 101 goes on. A
  // user without an accepted code has no last step and passes.
  if (last && *last >= **step) return false;
  // With nothing else to write, the single spending statement is enough and no transaction is
  // opened here.
  if (!with_spend) return store::spend_totp_step(ex, user_id, **step);
  KORVANTA_TRY(scope, db::storage_result(db::write_scope(ex)));
  KORVANTA_TRY(spent, store::spend_totp_step(*scope, user_id, **step));
  // The callback gets the scope, not the outer executor, so that its writes belong to the same
  // transaction. It runs only for the request that won the step, and its error returns before the
  // commit below.
  if (spent) KORVANTA_CHECK(with_spend(*scope));
  KORVANTA_CHECK(db::storage_status(scope.commit()));
  return spent;
}

namespace {

using store::FactorRow;

// The user's factor with the failures still waiting counted into its lock, and the check of an
// answer that may run (none while the account is locked).
struct CountedFactor {
  FactorRow row;
  CheckUnderWay check;
};
core::Result<CountedFactor> read_factor(const db::Pool& pool, const std::string& user_id) {
  return read_with_waiting(pool, [&](db::Executor& ex, const WaitingFailures& waiting)
                                     -> core::Result<CountedFactor> {
    KORVANTA_TRY(factor, store::read_factor(ex, user_id));
    // Waiting failures must be added before the check begins, or a lock they cause would be
    // missed: with five wrong answers waiting and a stored count of 0, the next attempt is already
    // refused.
    waiting.add_to(user_id, factor.lock);
    // Taken before the factor is moved into the result, because it reads the lock from it.
    CheckUnderWay check = waiting.begin_check(user_id, factor.lock);
    return CountedFactor{std::move(factor), std::move(check)};
  });
}

// Re-enrolment while the second factor is on: a current code or the password.
core::Status confirm_reenrolment(db::Pool& pool, const master_key::Key& key,
                                 const std::string& user_id,
                                 const CountedFactor& counted, const TotpSetupBody& body) {
  const FactorRow& f = counted.row;
  // Sending neither proof is answered before anything is checked and does not count as a failure.
  if (!body.code && !body.password) return core::fail(auth_failed("error.auth.totp_reauth_required"));
  if (!counted.check) return core::fail(auth_failed("error.auth.rate_limited"));
  // The code is tried first, and a password sent along still gets its turn when the code fails. An
  // accepted code is spent here, so it cannot confirm a second time.
  if (body.code && f.secret) {
    auto ok = accept_totp_code(pool, key, user_id, *f.secret, *body.code);
    if (!ok) return core::fail(std::move(ok.error()));
    if (*ok) return {};
  }
  if (body.password) {
    auto ok = verify_password(f.password_hash, *body.password);
    if (!ok) return core::fail(std::move(ok.error()));
    if (*ok) return {};
  }
  // Reached once per call at most, so a wrong code together with a wrong password counts as one
  // failure, and the answer then names the password. If recording fails, that error is returned
  // instead.
  if (auto failure = record_failure(pool, user_id, f.lock, counted.check.count_failure());
      !failure)
    return core::fail(std::move(failure.error()));
  return core::fail(auth_failed(body.password ? "error.auth.wrong_password"
                                              : "error.auth.invalid_totp"));
}
}  // namespace

core::Result<TotpSetupAnswer> totp_setup(db::Pool& pool,
                                         const master_key::Key& key,
                                         std::string_view user_id,
                                         const TotpSetupBody& body) {
  auto user = active_user(pool, user_id);
  if (!user) return core::fail(std::move(user.error()));
  auto factor = read_factor(pool, user->id);
  if (!factor) return core::fail(std::move(factor.error()));
  // While the factor is off no proof is asked for, so setup can be repeated before activation, and
  // each successful run replaces the stored secret.
  if (factor->row.enabled != 0) {
    auto ok = confirm_reenrolment(pool, key, user->id, *factor, body);
    if (!ok) return core::fail(std::move(ok.error()));
  }

  // The URI, the image and the sealed value are all made before the row is touched, so an error in
  // any of them leaves the stored secret as it was. A user name with a colon, for instance, fails
  // at the URI.
  TotpSetupAnswer answer;
  answer.secret = new_totp_secret();
  auto uri = totp_uri(answer.secret, user->username);
  if (!uri) return core::fail(std::move(uri.error()));
  answer.qr_uri = std::move(*uri);
  auto image = qr_png_data_url(answer.qr_uri);
  if (!image) return core::fail(std::move(image.error()));
  answer.qr_image = std::move(*image);
  auto sealed = seal_totp_secret(key, answer.secret);
  if (!sealed) return core::fail(std::move(sealed.error()));
  // The row receives the sealed form, while the answer carries the clear secret for the user's
  // app.
  KORVANTA_CHECK(store::set_totp_secret(pool, user->id, *sealed));
  audit::write_entry(pool, "system", "totp_setup_started", "user", user->id, std::nullopt);
  return answer;
}

core::Result<StatusMessage> totp_verify(db::Pool& pool,
                                        const master_key::Key& key,
                                        std::string_view user_id,
                                        const TotpVerifyBody& body) {
  auto user = active_user(pool, user_id);
  if (!user) return core::fail(std::move(user.error()));
  KORVANTA_TRY(secret, store::totp_secret_of(pool, user->id));
  if (!secret) return core::fail(core::DomainError::validation("error.auth.totp_not_configured"));
  // Accepting also spends the step, so the code that activates the factor cannot be used again to
  // confirm a new enrolment.
  auto ok = accept_totp_code(pool, key, user->id, *secret, body.code);
  if (!ok) return core::fail(std::move(ok.error()));
  if (!*ok) return core::fail(auth_failed("error.auth.invalid_totp"));
  KORVANTA_CHECK(store::enable_totp(pool, user->id));
  audit::write_entry(pool, "system", "totp_enabled", "user", user->id, std::nullopt);
  return StatusMessage{"ok", "Two-factor authentication has been activated."};
}

core::Result<StatusMessage> totp_disable(db::Pool& pool,
                                         std::string_view user_id,
                                         const TotpDisableBody& body) {
  auto user = active_user(pool, user_id);
  if (!user) return core::fail(std::move(user.error()));
  auto factor = read_factor(pool, user->id);
  if (!factor) return core::fail(std::move(factor.error()));
  // A session must not become a way around the password limits of the sign-in.
  if (!factor->check) return core::fail(auth_failed("error.auth.rate_limited"));
  // Only the password is asked for, so the factor can be removed without a working code.
  auto ok = verify_password(factor->row.password_hash, body.password);
  if (!ok) return core::fail(std::move(ok.error()));
  if (!*ok) {
    // The failure is counted through the check taken at the start, against the lock read with it.
    // The caller hears of the wrong password only when the recording reports no error.
    if (auto counted =
            record_failure(pool, user->id, factor->row.lock, factor->check.count_failure());
        !counted)
      return core::fail(std::move(counted.error()));
    return core::fail(auth_failed("error.auth.wrong_password"));
  }
  KORVANTA_CHECK(store::disable_totp(pool, user->id));
  // Past failures are cleared only after the right password was given and the factor is stored as
  // off; an error from that write returns earlier and leaves the count alone.
  clear_failures_logged(pool, user->id);
  audit::write_entry(pool, "system", "totp_disabled", "user", user->id, std::nullopt);
  return StatusMessage{"ok", "Two-factor authentication has been disabled."};
}

}  // namespace korvanta::auth
