#pragma once
// The company-access guard that every route working on a company passes first, and the session
// user lookup of handlers that record who acted.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::http {
class Request;
}

namespace korvanta::routes {

// The company to work on: the requested id trimmed, "default" when absent or blank, and for an
// API-key caller its key's company when none is requested. Who may use it is
// permissions::may_use_company for the caller the authentication middleware kept on the request
// (a request it never saw: the session in x-session-id). Refusal: AccessDenied
// "error.access_denied.company"; a failed read of the session or of the assignments is a
// Storage error.
core::Result<std::string> require_company_access(const db::Pool& pool, const http::Request& req,
                                                 std::optional<std::string_view> company_id);

// The user of the request's valid x-session-id session; none otherwise (failures included).
std::optional<std::string> session_user_id(const db::Pool& pool, const http::Request& req);

}  // namespace korvanta::routes
