/*
 * Settles which company a request may work on, trying an API key first and a session second. The
 * key branch ends in a return either way, so a session id sent along with a key is not consulted.
 * Callers must go on with the returned id and not with the raw parameter, as it has been trimmed
 * and defaulted.
 */
#include "auth/company_access.h"

#include "auth/identity.h"
#include "core/text.h"
#include "http/request.h"
#include "permissions/guards.h"
#include "permissions/session.h"

namespace korvanta::routes {

namespace {
core::DomainError company_denied() {
  return core::DomainError::access_denied("error.access_denied.company");
}
}  // namespace

core::Result<std::string> require_company_access(const db::Pool& pool, const http::Request& req,
                                                 std::optional<std::string_view> company_id) {
  std::string requested = company_id ? core::trim(*company_id) : std::string();
  const std::string working = requested.empty() ? std::string("default") : requested;

  auto authz = permissions::header_text(req, "authorization");
  auto key_company = permissions::header_text(req, auth::kKeyCompanyHeader);
  // A bearer token without a key company is not treated as an API key here and goes on to the
  // session test.
  if (authz && authz->starts_with("Bearer ") && key_company && !key_company->empty()) {
    // A blank request means the key's own company, not "default".
    if (requested.empty()) return std::string(*key_company);
    if (requested == *key_company) return requested;
    return core::fail(company_denied());
  }

  auto sid = permissions::header_text(req, "x-session-id");
  if (!sid || sid->empty()) return core::fail(company_denied());
  auto user = permissions::valid_session_user(pool, *sid);
  if (!user) return core::fail(db::to_storage_error(user.error()));
  if (!*user) return core::fail(company_denied());

  // Administrators pass before the assignments are read, so they need no row in user_companies.
  if (permissions::is_admin_for(pool, **user, working)) return working;

  auto rows = pool.fetch_all("SELECT company_id FROM user_companies WHERE user_id = ?1", {**user});
  if (!rows) return core::fail(db::to_storage_error(rows.error()));
  // "default" is open only while no company is assigned: a user assigned just to A who names no
  // company is refused, since "default" is not among the rows.
  if (rows->empty()) return working == "default" ? core::Result<std::string>(working)
                                                 : core::fail(company_denied());
  for (const auto& r : *rows) {
    auto c = r.text(0);
    if (!c) return core::fail(db::to_storage_error(c.error()));
    if (*c == working) return working;
  }
  return core::fail(company_denied());
}

std::optional<std::string> session_user_id(const db::Pool& pool, const http::Request& req) {
  auto sid = permissions::header_text(req, "x-session-id");
  if (!sid || sid->empty()) return std::nullopt;
  return permissions::session_user_id(pool, req);
}

}  // namespace korvanta::routes
