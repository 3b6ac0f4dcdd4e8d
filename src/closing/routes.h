#pragma once
// The routers of this area: fiscal periods with the period close (/api/v1/periods) and the
// year-end close, reopen, status and checklist (/api/v1/yearend).

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::closing {
http::Router period_routes(const state::AppState& state);
http::Router yearend_routes(const state::AppState& state);
}  // namespace korvanta::closing
