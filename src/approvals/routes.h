#pragma once
// The approval routes, mounted by the API router under /api/v1/approvals: the rules of a
// company (/rules, /rules/create, /rules/update, /rules/delete), the requests of a booking
// (/for-transaction), the pending requests of the caller's groups (/pending, /pending-count) and
// the decision on one request (/decide).

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::approvals {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::approvals
