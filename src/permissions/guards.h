#pragma once
// The permission guards that the route wrapper (and handlers with a company of their own) call
// before anything is read or changed, and the lookups they are built from. The caller is the
// one the authentication middleware kept on the request: a person by session, or an API key
// judged as the key's user in the key's company. A request the middleware never saw is judged by
// its x-session-id.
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
namespace korvanta::http {
class Request;
}

namespace korvanta::permissions {

// The user of the request's x-session-id session when it is valid; a failed read gives none. A
// request admitted on an API key has no session user.
std::optional<std::string> session_user_id(const db::Pool& pool, const http::Request& req);
// Member of the system Admin group of company default. A failed read gives false.
bool is_admin(const db::Pool& pool, std::string_view user_id);
// Administrator for this company: is_admin, or member of the company's own Admin group.
bool is_admin_for(const db::Pool& pool, std::string_view user_id, std::string_view company_id);
// The union of the keys of the user's groups in that company; a failed read gives none.
std::set<std::string> user_permission_keys(const db::Pool& pool, std::string_view company_id,
                                           std::string_view user_id);
bool has_permission(const db::Pool& pool, std::string_view company_id, std::string_view user_id,
                    std::string_view key);

// The caller holds the key in the company (single-user mode passes). An API-key caller holds
// nothing outside its key's company.
core::Status require_permission(const state::AppState& state, const http::Request& req,
                                std::string_view company_id, std::string_view key);
// The caller may use a company that the request names in its path (may_use_company).
core::Status require_assigned_company(const state::AppState& state, const http::Request& req,
                                      std::string_view company_id);

}  // namespace korvanta::permissions
