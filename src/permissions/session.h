#pragma once
// Who is behind a request: the header rule and the one session rule that the authentication
// middleware and every guard share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"

namespace korvanta::http {
class Request;
}

namespace korvanta::permissions {

// A header value counts only when every byte is a tab or lies between 0x20 and 0x7E.
bool usable_as_text(std::string_view value);
// The first value of the header when it counts; nullopt when absent or unusable.
std::optional<std::string_view> header_text(const http::Request& req, std::string_view name);

// A session has expired once its expiry no longer lies after now (compared as instants, so the
// fraction digits of the stored text play no part); an expiry that cannot be read has expired.
// The one expiry rule of sessions: the gate and the sign-in routes both judge by it.
bool session_expired(std::string_view expires_at, core::Instant now);

// A session is valid while it has not expired, it is verified and its user is active.
bool session_is_valid(std::string_view expires_at, std::int64_t verified, std::int64_t active,
                      core::Instant now);

}  // namespace korvanta::permissions
