#pragma once
// What people do with their own credentials: change the own password (after proving the current
// one) and locale, ask for a reset code by mail, and set a new password with that code. A reset
// code is two random UUIDs, kept only as its SHA-256, valid for one hour and good for one reset.

#include <optional>
#include <string>
#include <string_view>

#include "users/user_answers.h"
#include "users/user_records.h"
#include "core/error.h"
#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::http {
class RateLimiter;
}  // namespace korvanta::http

namespace korvanta::users {

inline constexpr std::size_t kOwnPasswordMinBytes = 6;
inline constexpr std::size_t kLocaleMaxBytes = 32;
inline constexpr std::string_view kForgotMessage =
    "If the email address is known to us, you will receive a password reset link.";
inline constexpr std::string_view kResetDoneMessage =
    "Password has been changed successfully. You can now log in.";

// The caller's own session (routes::own_session_user) and its user.
struct OwnSession {
  std::string user_id, session_id;
};
// The session's own password: other sessions of the user end, this one stays.
core::Result<AccountStatus> change_own_password(db::Pool& pool, const OwnSession& own,
                                                const ChangeOwnPasswordBody& body);
core::Result<LocaleChanged> change_own_locale(db::Pool& pool, std::string_view user,
                                              const ChangeLocaleBody& body);

// client_address: the caller as routes::client_ip gives it; the two public routes are limited
// per address (an IPv6 address per /64).
// Answers the same at once for every address; the lookup, the code and the mail follow on the
// background mail thread.
core::Result<AccountMessage> forgot_password(db::Pool& pool, const master_key::Key& key,
                                             http::RateLimiter& limiter,
                                             std::string_view client_address,
                                             const ForgotPasswordBody& body);
// The part that runs in the background (also for tests): finds the user, stores a new code,
// mails it and writes the audit entry.
void issue_reset_code(db::Pool& pool, const master_key::Key& key,
                      const std::string& normalised_email);

// The code is consumed (one changed row) in the same transaction that stores the new password
// and ends every session of the user, so one code completes one reset.
core::Result<AccountMessage> reset_password_with_code(db::Pool& pool,
                                                      http::RateLimiter& limiter,
                                                      std::string_view client_address,
                                                      const ResetPasswordTokenBody& body);

// Trimmed and fully lower-cased (ICU); none when it holds a line break.
std::optional<std::string> normalise_mail_address(std::string_view address);

}  // namespace korvanta::users
