/*
 * Reads header values and judges sessions by plain rules; the current time is passed in, so the
 * answers depend on the arguments alone.
 */
#include "permissions/session.h"

#include "http/request.h"

namespace korvanta::permissions {

bool usable_as_text(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

std::optional<std::string_view> header_text(const http::Request& req, std::string_view name) {
  auto v = req.header(name);
  if (!v || !usable_as_text(*v)) return std::nullopt;
  return v;
}

bool session_expired(std::string_view expires_at, core::Instant now) {
  auto expiry = core::parse_rfc3339(expires_at);
  // An expiry equal to now has already expired, and unreadable text counts as expired too.
  return !expiry || !(*expiry > now);
}

bool session_is_valid(std::string_view expires_at, std::int64_t verified, std::int64_t active,
                      core::Instant now) {
  if (verified != 1 || active != 1) return false;
  return !session_expired(expires_at, now);
}

}  // namespace korvanta::permissions
