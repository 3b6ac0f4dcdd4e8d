#pragma once
// The routes of the audit log (/api/v1/audit) and of the recap of changes (/api/v1/recap).

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::audit {

// Reading the audit log needs "admin.audit" through a group of company default, else in the
// company (administrators and single-user mode pass); the refusal is the company test's.
// GET / (the paged list), GET /export (audit_log.csv), GET /verify (the chain).
http::Router routes(const state::AppState& state);

// The recap: GET / (the recap), GET /changes, POST /seen.
http::Router recap_routes(const state::AppState& state);

}  // namespace korvanta::audit
