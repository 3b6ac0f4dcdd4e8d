#pragma once
// The signed-in user's own second factor: enrolment (a new secret with its otpauth URI and QR
// image), activation with a first code, and removal with the password; and the one code check
// that every route of the second factor uses.

#include <functional>
#include <optional>
#include <string>

#include "auth/records.h"
#include "core/error.h"
#include "db/pool.h"
#include "master_key/master_key.h"

namespace korvanta::auth {

// Whether the code matches the user's sealed secret now and is not spent: its time step must lie
// after every step accepted for the user before. An accepted code's step is spent at once, in
// the user's row, so that no restart makes it count again; `with_spend`, when given, is written
// in the same transaction (what the accepted code opens is never seen apart from its spending).
core::Result<bool> accept_totp_code(
    db::Executor& ex, const master_key::Key& key, std::string_view user_id,
    std::string_view sealed_secret, std::string_view code,
    const std::function<core::Status(db::Executor&)>& with_spend = {});

// Each works on the user of the caller's own session (routes::own_session_user).

// Stores a new secret (sealed under the master key). While the second factor is on, the caller
// must confirm with a current code of the old secret or the password ("error.auth.
// totp_reauth_required" when neither is sent); wrong ones count toward the account lock.
core::Result<TotpSetupAnswer> totp_setup(db::Pool& pool,
                                         const master_key::Key& key,
                                         std::string_view user_id,
                                         const TotpSetupBody& body);

// Switches the second factor on with a code of the stored secret.
core::Result<StatusMessage> totp_verify(db::Pool& pool,
                                        const master_key::Key& key,
                                        std::string_view user_id,
                                        const TotpVerifyBody& body);

// Switches it off with the password; wrong passwords count toward the account lock.
core::Result<StatusMessage> totp_disable(db::Pool& pool,
                                         std::string_view user_id,
                                         const TotpDisableBody& body);

}  // namespace korvanta::auth
