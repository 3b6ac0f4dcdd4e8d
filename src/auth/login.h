#pragma once
// Password sign-in with its defences (a limiter per client address and per account, and the
// account lock), the second sign-in step with a TOTP code, and sign-out.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/records.h"
#include "core/error.h"
#include "db/pool.h"
#include "master_key/master_key.h"

namespace korvanta::auth {

struct SignInLimiter;

using LoginAnswer = std::variant<SignedIn, SecondFactorRequired>;

// ip: the client address as routes::client_ip gives it (counted per /64 when it is IPv6). An unknown user name is verified against
// a dummy hash, so its answer and its time match those of a wrong password. A user with the
// second factor on gets a session that waits for the code; the failure count then stays until
// the code step completes the sign-in. A wrong password never waits for another writer: its
// count is stored at once or, while the database is busy, waits for the audit queue's writer
// (auth/waiting_failures.h), and every read of the lock counts it all the same; only a count the
// database refuses otherwise (a trigger) answers that failure instead of a 401. A right password
// whose count cannot be cleared signs in, and the clearing's failure is logged. Every audit row
// of a sign-in is queued (auth::queue_audit_row), so no answer waits for a busy database to take
// it.
core::Result<LoginAnswer> login(db::Pool& pool, SignInLimiter& limiter,
                                std::string_view ip, const LoginRequest& body);

// The second step: marks the waiting session verified when the code is right. Wrong codes
// count toward the account lock like wrong passwords (waiting for no writer either), and toward
// the client address's limit that the password sign-in keeps; a code (time step) once accepted
// for a user is not accepted again, which a read alone decides for a replayed one. A session id that is not of the form sessions are made with, or that names no session,
// is refused before the limiter is touched: nothing a caller makes up is kept.
core::Result<TotpSignedIn> totp_login(db::Pool& pool, SignInLimiter& limiter,
                                      std::string_view ip, const master_key::Key& key,
                                      const TotpLoginBody& body);

// Deletes the token's session when there is one. A delete that cannot be stored is the error
// (a busy database answers 503): the session stays valid until a logout succeeds.
core::Status logout(db::Pool& pool, const std::optional<std::string>& token);

}  // namespace korvanta::auth
