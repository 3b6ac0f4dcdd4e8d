#include "permissions/guards.h"

#include "app/app_state.h"
#include "http/request.h"
#include "permissions/session.h"

namespace korvanta::permissions {

namespace {

core::DomainError unauthorized() { return core::DomainError::validation("error.unauthorized"); }
core::DomainError denied() { return core::DomainError::validation("error.permission_denied"); }

}  // namespace

std::optional<std::string> session_user_id(const db::Pool& pool, const http::Request& req) {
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

core::Status require_permission(const app::AppState& state, const http::Request& req,
                                std::string_view company_id, std::string_view key) {
  if (state.single_user) return {};
  auto user = session_user_id(state.pool, req);
  if (!user) return core::fail(unauthorized());
  if (is_admin_for(state.pool, *user, company_id)) return {};
  if (has_permission(state.pool, company_id, *user, key)) return {};
  return core::fail(denied());
}

core::Status require_assigned_company(const app::AppState& state, const http::Request& req,
                                      std::string_view company_id) {
  if (state.single_user) return {};
  auto user = session_user_id(state.pool, req);
  if (!user) return core::fail(unauthorized());
  if (is_admin_for(state.pool, *user, company_id)) return {};
  auto rows = state.pool.fetch_all("SELECT company_id FROM user_companies WHERE user_id = ?1",
                                   {*user});
  if (!rows) return core::fail(denied());
  if (rows->empty()) return company_id == "default" ? core::Status{} : core::fail(denied());
  for (const auto& r : *rows) {
    auto c = r.text(0);
    if (c && *c == company_id) return {};
  }
  return core::fail(denied());
}

}  // namespace korvanta::permissions
