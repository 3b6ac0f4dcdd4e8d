#pragma once
// The permission guards that the route wrapper calls before anything is read or changed, and the
// lookups they are built from. The caller is the one the authentication middleware kept on the
// request: a person by session, or an API key judged as the key's user in the key's company.
//
// Administrators: a member of the system group Admin of company default passes every guard in
// every company; a member of another company's Admin group passes every guard in that company
// only. Refusals are Validation errors "error.unauthorized" (no caller) and
// "error.permission_denied"; every failed read refuses, none grants.

#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::state {
struct AppState;
}

namespace korvanta::permissions {

class Caller;

// The union of the keys of the user's groups in that company; a failed read gives none.
std::set<std::string> user_permission_keys(db::Executor& ex, std::string_view company_id,
                                           std::string_view user_id);
bool has_permission(db::Executor& ex, std::string_view company_id, std::string_view user_id,
                    std::string_view key);

// The caller holds the key in the company (single-user mode passes). An API-key caller holds
// nothing outside its key's company.
core::Status require_permission(const state::AppState& state, const Caller& caller,
                                std::string_view company_id, std::string_view key);
// The caller may use a company that the request names in its path (may_use_company).
core::Status require_assigned_company(const state::AppState& state, const Caller& caller,
                                      std::string_view company_id);
// Operations over the whole installation: a person's session, and one of the user's groups in
// company default holds the key. Refusals: AuthFailed "error.auth.no_session" (nobody),
// "error.auth.invalid_session" (an API key, which is no session), AccessDenied
// "error.access_denied.admin_only".
core::Status require_installation_permission(db::Executor& ex, const Caller& caller,
                                             std::string_view key);

}  // namespace korvanta::permissions
