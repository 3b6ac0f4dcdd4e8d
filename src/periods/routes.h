#pragma once
// The routers of this area: fiscal periods (/api/v1/periods), the year-end close, reopen,
// status and checklist (/api/v1/yearend) and the number control (/api/v1/number-control).

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::periods {
http::Router routes(const state::AppState& state);
http::Router yearend_routes(const state::AppState& state);
http::Router number_control_routes(const state::AppState& state);
}  // namespace korvanta::periods
