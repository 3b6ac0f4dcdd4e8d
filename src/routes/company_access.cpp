#include "routes/company_access.h"

#include "core/text.h"
#include "http/request.h"
#include "permissions/caller.h"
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
  auto caller = permissions::request_caller(pool, req);
  if (!caller) return core::fail(db::to_storage_error(caller.error()));
  if (!*caller) return core::fail(company_denied());
  const permissions::Caller& c = **caller;
  // A key works on its own company unless the request names one.
  std::string working = !requested.empty() ? std::move(requested)
                        : c.is_api_key()   ? c.key_company
                                           : std::string("default");
  auto allowed = permissions::may_use_company(c, working);
  if (!allowed) return core::fail(db::to_storage_error(allowed.error()));
  if (!*allowed) return core::fail(company_denied());
  return working;
}

std::optional<std::string> session_user_id(const db::Pool& pool, const http::Request& req) {
  auto sid = permissions::header_text(req, "x-session-id");
  if (!sid || sid->empty()) return std::nullopt;
  return permissions::session_user_id(pool, req);
}

}  // namespace korvanta::routes
