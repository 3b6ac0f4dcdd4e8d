#pragma once
// The routes of the audit log (/api/v1/audit) and of the recap of changes (/api/v1/recap).

#include <string_view>

#include "core/error.h"
#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::http {
class Request;
}

namespace korvanta::audit {

// Reading the audit log: "admin.audit" through a group of company default with a valid
// session, else the ordinary test of "admin.audit" in the company (administrators and
// single-user mode pass). The refusal is that second test's.
core::Status require_audit_permission(const state::AppState& state, const http::Request& req,
                                      std::string_view company_id);

// GET / (the paged list), GET /export (audit_log.csv), GET /verify (the chain).
http::Router routes(const state::AppState& state);

}  // namespace korvanta::audit

namespace korvanta::recap {

// GET / (the recap), GET /changes, POST /seen.
http::Router routes(const state::AppState& state);

}  // namespace korvanta::recap
