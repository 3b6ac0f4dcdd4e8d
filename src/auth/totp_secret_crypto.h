#pragma once
// The users.totp_secret column at rest: AES-256-GCM under the master key, with the
// column name as associated data so a sealed value cannot be moved into another column. Stored
// form: "v1:" followed by standard base64 of nonce (12 bytes), ciphertext and tag (16 bytes).
// A value without that prefix is a secret stored in the clear by an earlier version and is read
// as it stands (base32 never holds a colon); it is sealed at the next enrolment.

#include <string>
#include <string_view>

#include "core/error.h"
#include "master_key/master_key.h"

namespace korvanta::auth {

inline constexpr std::string_view kTotpSecretColumn = "users.totp_secret";

core::Result<std::string> seal_totp_secret(const master_key::Key& key,
                                           std::string_view secret);

// The base32 secret. A sealed value that does not open (another key, changed bytes) is an
// Internal error "TOTP secret cannot be decrypted".
core::Result<std::string> open_totp_secret(const master_key::Key& key,
                                           std::string_view stored);

}  // namespace korvanta::auth
