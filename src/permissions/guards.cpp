#include "permissions/guards.h"

#include "permissions/caller.h"
#include "state/app_state.h"

namespace korvanta::permissions {

namespace {

core::DomainError unauthorized() { return core::DomainError::validation("error.unauthorized"); }
core::DomainError denied() { return core::DomainError::validation("error.permission_denied"); }

}  // namespace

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

core::Status require_permission(const state::AppState& state, const Caller& caller,
                                std::string_view company_in, std::string_view key) {
  if (state.single_user) return {};
  if (!caller.identified()) return core::fail(unauthorized());
  const auto company_id = caller.rights_company(company_in);
  if (caller.is_api_key() && company_id != caller.key_company) return core::fail(denied());
  if (caller.admin_for(company_id)) return {};
  if (has_permission(state.pool, company_id, caller.user_id, key)) return {};
  return core::fail(denied());
}

core::Status require_assigned_company(const state::AppState& state, const Caller& caller,
                                      std::string_view company_id) {
  if (state.single_user) return {};
  if (!caller.identified()) return core::fail(unauthorized());
  auto allowed = may_use_company(caller, company_id);
  if (!allowed || !*allowed) return core::fail(denied());
  return {};
}

core::Status require_installation_permission(const db::Pool& pool, const Caller& caller,
                                             std::string_view key) {
  if (!caller.identified())
    return core::fail(core::DomainError::auth_failed("error.auth.no_session"));
  if (caller.is_api_key())
    return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  if (!has_permission(pool, "default", caller.user_id, key))
    return core::fail(core::DomainError::access_denied("error.access_denied.admin_only"));
  return {};
}

}  // namespace korvanta::permissions
