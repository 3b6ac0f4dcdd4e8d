#pragma once
// First-run setup and single-user mode. Both hand out administrator power without
// credentials, so they answer only a local request (auth::is_local_request); to anyone else
// setup looks done and single-user mode looks off. A server reached from other machines gets
// its first administrator from ADMIN_PASSWORD at start-up.

#include <string_view>

#include "auth/records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::auth {

struct SignInLimiter;

// Setup passwords need at least this many bytes.
inline constexpr std::size_t kSetupMinPasswordBytes = 6;

core::Result<NeedsSetupAnswer> needs_setup(db::Pool& pool, bool local);
ModeAnswer mode(bool single_user, bool local);

// Creates the first administrator (member of the system group Admin of company default, with
// access to default) while no user exists.
core::Result<SetupAnswer> setup(db::Pool& pool, bool local, const SetupBody& body);

// Signs in the earliest active member of a group named Admin, without a password.
core::Result<SignedIn> auto_login(db::Pool& pool, SignInLimiter& limiter,
                                  bool single_user, bool local, std::string_view ip);

}  // namespace korvanta::auth
