#pragma once
// The first administrator and single-user mode.

#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::app {

// Argon2id PHC string (version 19, m=19456 KiB, t=2, p=1, 32-byte hash, fresh 16-byte salt):
// the form the login verifies. The error is auth's Internal "Password hashing failed: ...".
core::Result<std::string> hash_password(std::string_view password);

// KORVANTA_SINGLE_USER, trimmed, exactly "1", "on", "yes" or "true".
bool single_user_requested();
// KORVANTA_BIND (default 127.0.0.1) is a loopback address. Not an address at all: false.
bool bind_is_loopback();
// Single-user mode as the server honours it: requested, and only on a loopback bind.
bool single_user_effective();

// The first-administrator step: an administrator from ADMIN_PASSWORD, or with a random password
// in single-user mode, or nothing (the first-run setup will create one); and the access row of
// an administrator who lacks it. Stops the process when hashing or a write fails.
void bootstrap_admin(db::Pool& pool, std::string_view database_url);

}  // namespace korvanta::app
