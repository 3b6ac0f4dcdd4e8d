#pragma once
// The company-access guard that handlers call first for the company they work on, and the
// session user lookup of handlers that record who acted.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::http {
class Request;
}

namespace korvanta::routes {

// The company to work on: the requested id trimmed, "default" when absent or blank. An API-key
// caller (bearer token plus the key's company set by the authentication middleware) reaches its
// key's company only; a session user reaches companies it administers, those assigned to it,
// or only "default" when none is assigned. Refusal: AccessDenied "error.access_denied.company";
// a failed read of the session or of the assignments is a Storage error.
core::Result<std::string> require_company_access(const db::Pool& pool, const http::Request& req,
                                                 std::optional<std::string_view> company_id);

// The user of the request's valid x-session-id session; none otherwise (failures included).
std::optional<std::string> session_user_id(const db::Pool& pool, const http::Request& req);

}  // namespace korvanta::routes
