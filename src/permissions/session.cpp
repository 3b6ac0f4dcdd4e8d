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
  return !expiry || !(*expiry > now);
}

bool session_is_valid(std::string_view expires_at, std::int64_t verified, std::int64_t active,
                      core::Instant now) {
  if (verified != 1 || active != 1) return false;
  return !session_expired(expires_at, now);
}

db::DbResult<std::optional<std::string>> valid_session_user(const db::Pool& pool,
                                                            std::string_view session_id) {
  auto row = pool.fetch_optional(
      "SELECT s.user_id, s.expires_at, s.verified, u.active FROM sessions s "
      "JOIN users u ON s.user_id = u.id WHERE s.id = ?1",
      {session_id});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  const db::Row& r = **row;
  auto user = r.text(0);
  auto expires = r.text(1);
  auto verified = r.i64(2);
  auto active = r.i64(3);
  if (!user) return std::unexpected(user.error());
  if (!expires) return std::unexpected(expires.error());
  if (!verified) return std::unexpected(verified.error());
  if (!active) return std::unexpected(active.error());
  if (!session_is_valid(*expires, *verified, *active, core::now()))
    return std::optional<std::string>();
  return std::optional<std::string>(std::move(*user));
}

}  // namespace korvanta::permissions
