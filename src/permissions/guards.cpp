/*
 * Decides whether a caller may go on, from the facts on the Caller and, where those do not settle
 * it, a key lookup in the database. The guards test in a fixed order and return at the first
 * answer: single-user mode where it applies, then identity, then rights. An empty Status lets the
 * request pass.
 */
#include "permissions/guards.h"

#include "permissions/caller.h"
#include "permissions/caller_store.h"
#include "state/app_state.h"

namespace korvanta::permissions {

namespace {

core::DomainError unauthorized() { return core::DomainError::validation("error.unauthorized"); }
core::DomainError denied() { return core::DomainError::validation("error.permission_denied"); }

}  // namespace

std::set<std::string> user_permission_keys(db::Executor& ex, std::string_view company_id,
                                           std::string_view user_id) {
  auto keys = store::user_permission_keys(ex, company_id, user_id);
  if (!keys) return {};
  return std::set<std::string>(std::make_move_iterator(keys->begin()),
                               std::make_move_iterator(keys->end()));
}

bool has_permission(db::Executor& ex, std::string_view company_id, std::string_view user_id,
                    std::string_view key) {
  auto held = store::holds_permission(ex, company_id, user_id, key);
  return held && *held;
}

core::Status require_permission(const state::AppState& state, const Caller& caller,
                                std::string_view company_in, std::string_view key) {
  // Comes before the identity test, so single-user mode needs no caller at all.
  if (state.single_user) return {};
  if (!caller.identified()) return core::fail(unauthorized());
  const auto company_id = caller.rights_company(company_in);
  // Must come before the admin test: a key whose user is an Admin of company default would
  // otherwise pass in every company.
  if (caller.is_api_key() && company_id != caller.key_company) return core::fail(denied());
  // Administrators pass here without a query for the key.
  if (caller.admin_for(company_id)) return {};
  if (has_permission(state.pool, company_id, caller.user_id, key)) return {};
  return core::fail(denied());
}

core::Status require_assigned_company(const state::AppState& state, const Caller& caller,
                                      std::string_view company_id) {
  if (state.single_user) return {};
  if (!caller.identified()) return core::fail(unauthorized());
  // A failed check and a plain no are refused alike.
  auto allowed = may_use_company(caller, company_id);
  if (!allowed || !*allowed) return core::fail(denied());
  return {};
}

// Has no shortcut for single-user mode or administrators: the key itself must be held in company
// default, whatever company the request concerns.
core::Status require_installation_permission(db::Executor& ex, const Caller& caller,
                                             std::string_view key) {
  if (!caller.identified())
    return core::fail(core::DomainError::auth_failed("error.auth.no_session"));
  if (caller.is_api_key())
    return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  if (!has_permission(ex, "default", caller.user_id, key))
    return core::fail(core::DomainError::access_denied("error.access_denied.admin_only"));
  return {};
}

}  // namespace korvanta::permissions
