#pragma once
// Time-based one-time passwords of the second sign-in factor: HMAC-SHA-1, 6 digits, 30-second
// steps counted from the Unix epoch, one step of skew either way. Secrets travel as base32
// (RFC 4648, upper case, no padding); new secrets are 20 random bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/error.h"

namespace korvanta::auth {

inline constexpr std::string_view kTotpIssuer = "Korvanta";
inline constexpr std::int64_t kTotpStepSeconds = 30;

// The 6-digit HOTP value of the counter (zero-padded).
std::string hotp_code(std::span<const std::uint8_t> key, std::uint64_t counter);

// The 30-second step that holds the instant.
std::int64_t totp_step(core::Instant t);

// The step among (now - 1, now, now + 1) whose code equals the given text byte for byte
// (compared in constant time), or none. Errors: Internal "Invalid TOTP secret" when the secret
// is not base32, Internal "TOTP error: ..." when it decodes to fewer than 16 bytes.
core::Result<std::optional<std::int64_t>> matching_totp_step(std::string_view secret,
                                                             std::string_view code,
                                                             core::Instant now);

// Whether the code is valid now (the system's clock).
core::Result<bool> build_totp(std::string_view secret, std::string_view code);

// A new secret: 20 bytes from the CSPRNG as 32 base32 characters.
std::string new_totp_secret();

// RFC 3986 percent-encoding: letters, digits and "-._~" stay, every other byte is %XX.
std::string percent_encode(std::string_view text);

// otpauth://totp/{issuer}:{account}?secret={secret}&issuer={issuer}. An issuer or account that
// holds a colon cannot be told apart in the label: Internal "TOTP error: ...".
core::Result<std::string> totp_uri(std::string_view secret, std::string_view account,
                                   std::string_view issuer = kTotpIssuer);

}  // namespace korvanta::auth
