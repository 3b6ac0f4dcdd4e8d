#pragma once
// The two request middlewares of the API: authentication (the gate in front of every handler)
// and request audit (one audit row per successful change).

#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"
#include "db/pool.h"
#include "http/router.h"

namespace korvanta::api {

// Paths that pass without identification: exact matches, and for the two single sign-on entry
// points also the paths below them ("/api/v1/oauth/login/..."). Matched on the raw path.
bool is_public_path(std::string_view path);

// The values of the query's "company_id=" pairs, raw (not decoded), in order.
std::vector<std::string> collect_query_company_ids(std::string_view query);
// The first column of the company-assignment rows.
std::vector<std::string> collect_company_ids(const db::Rows& rows);

// Read-only (permissions::is_read_only) from the user's groups. A failed read is an error, which
// refuses the change.
db::DbResult<bool> is_read_only_user(const db::Pool& pool, std::string_view user_id);

// The authentication middleware. Refusals are bare 401, 403 or 500 answers. It removes incoming
// x-korvanta-key-company and x-korvanta-caller headers and sets both for callers it admits, and
// keeps the caller it identified on the request (permissions::kept_caller) for the guards. It
// checks no permission key: the route wrapper does, once the body is read, in the company the
// company guard resolved.
http::Layer auth_middleware(state::AppState state);

// One audit row as the request-audit middleware derives it.
struct RequestAuditRow {
  std::string company_id;   // the first raw company_id of the query, else "default"; the
                            // middleware puts the company the route worked on in its place
  std::string action;       // the method
  std::string entity_type;  // the module: third path segment
  std::string entity_id;    // fourth path segment, "-" when missing
  std::string details;      // "{method} {path}?{query}", the query redacted and cut to 120
};
RequestAuditRow derive_request_audit(std::string_view method, std::string_view path,
                                     std::string_view query);

// The request-audit middleware: after a 2xx answer to POST, PUT or DELETE below /api/v1/ (but
// not below /api/v1/auth or /api/v1/audit) it queues the row and returns the response without
// waiting. Queued rows are written in groups, in queue order, by the audit worker (one commit for
// the rows of a few milliseconds); audit::flush_deferred writes every row queued so far. The row
// names the session's user ("api-or-anon" without a session id, "unknown" when the session is
// not found).
http::Layer audit_middleware(state::AppState state);

}  // namespace korvanta::api
