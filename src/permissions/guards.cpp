#include "permissions/guards.h"

#include "http/request.h"
#include "permissions/caller.h"
#include "permissions/session.h"
#include "state/app_state.h"

namespace korvanta::permissions {

namespace {

core::DomainError unauthorized() { return core::DomainError::validation("error.unauthorized"); }
core::DomainError denied() { return core::DomainError::validation("error.permission_denied"); }

}  // namespace

std::optional<std::string> session_user_id(const db::Pool& pool, const http::Request& req) {
  if (auto kept = kept_caller(req); kept && !kept->is_api_key()) return kept->user_id;
  auto sid = header_text(req, "x-session-id");
  if (!sid) return std::nullopt;
  auto user = valid_session_user(pool, *sid);
  if (!user) return std::nullopt;
  return *user;
}

bool is_admin_for(const db::Pool& pool, std::string_view user_id, std::string_view company_id) {
  auto row = pool.fetch_optional(
      "SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND "
      "g.id = ug.group_id WHERE ug.user_id = ?1 AND g.name = 'Admin' AND g.is_system = 1 AND "
      "(g.company_id = 'default' OR g.company_id = ?2) LIMIT 1",
      {user_id, company_id});
  return row && row->has_value();
}

bool is_admin(const db::Pool& pool, std::string_view user_id) {
  return is_admin_for(pool, user_id, "default");
}

std::set<std::string> user_permission_keys(const db::Pool& pool, std::string_view company_id,
                                           std::string_view user_id) {
  std::set<std::string> keys;
  auto rows = pool.fetch_all(
      "SELECT DISTINCT gp.permission_key FROM user_groups ug JOIN group_permissions gp ON "
      "gp.company_id = ug.company_id AND gp.group_id = ug.group_id WHERE ug.company_id = ?1 AND "
      "ug.user_id = ?2",
      {company_id, user_id});
  if (!rows) return keys;
  for (const auto& r : *rows)
    if (auto k = r.text(0)) keys.insert(std::move(*k));
  return keys;
}

bool has_permission(const db::Pool& pool, std::string_view company_id, std::string_view user_id,
                    std::string_view key) {
  // Asked on every guarded request: look up the one key rather than gather them all.
  auto row = pool.fetch_optional(
      "SELECT 1 FROM user_groups ug JOIN group_permissions gp ON gp.company_id = ug.company_id "
      "AND gp.group_id = ug.group_id WHERE ug.company_id = ?1 AND ug.user_id = ?2 AND "
      "gp.permission_key = ?3 LIMIT 1",
      {company_id, user_id, key});
  return row && row->has_value();
}

core::Status require_permission(const state::AppState& state, const http::Request& req,
                                std::string_view company_id, std::string_view key) {
  if (state.single_user) return {};
  auto caller = request_caller(state.pool, req);
  if (!caller || !*caller) return core::fail(unauthorized());
  const Caller& c = **caller;
  if (c.is_api_key() && company_id != c.key_company) return core::fail(denied());
  if (c.admin_for(company_id)) return {};
  if (has_permission(state.pool, company_id, c.user_id, key)) return {};
  return core::fail(denied());
}

core::Status require_assigned_company(const state::AppState& state, const http::Request& req,
                                      std::string_view company_id) {
  if (state.single_user) return {};
  auto caller = request_caller(state.pool, req);
  if (!caller || !*caller) return core::fail(unauthorized());
  auto allowed = may_use_company(**caller, company_id);
  if (!allowed || !*allowed) return core::fail(denied());
  return {};
}

}  // namespace korvanta::permissions
