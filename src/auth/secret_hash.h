#pragma once
// The one place where the user-administration services hash and check the passwords and keys
// they store: Argon2id (version 0x13, 19456 KiB, 2 passes, 1 lane, 32-byte output, a fresh
// 16-byte salt) in PHC string form, the form the sign-in verifies.

#include <string>
#include <string_view>

#include "core/error.h"

namespace korvanta::auth {

// Internal "Password hashing failed: {}" when libargon2 refuses.
core::Result<std::string> hash_secret(std::string_view secret);

// Whether the secret matches the stored PHC string; Internal "Invalid password hash: {}" when
// the stored text is no usable Argon2id string.
core::Result<bool> verify_secret(std::string_view phc, std::string_view secret);

}  // namespace korvanta::auth
