#pragma once
// The router of this area: the number control (/api/v1/number-control).

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::periods {
http::Router number_control_routes(const state::AppState& state);
}  // namespace korvanta::periods
