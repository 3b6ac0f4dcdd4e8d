#pragma once
// The request-audit middleware of the API: one audit row per successful change. The
// authentication middleware is the route frame's (routes/auth_middleware.h).

#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_log.h"
#include "state/app_state.h"
#include "db/pool.h"
#include "http/router.h"

namespace korvanta::auth {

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
// the rows of a few milliseconds), a row the database refuses (its company never existed) left
// out, logged and counted as given up alone; audit::flush_deferred writes every row queued so
// far, and rows an orderly stop cannot write are kept for the next start (audit/kept_rows.h).
// The row names the session's user ("api-or-anon" without a session id, "unknown" when the
// session is not found).
http::Layer audit_middleware(state::AppState state);

// Queues a row that names its own user (or none), with the time of the call, behind the rows
// of answered changes: the sign-in routes write theirs so, and are answered without waiting for
// the database however long another writer holds it.
void queue_audit_row(const db::Pool& pool, audit::AuditEntry entry);

}  // namespace korvanta::auth
