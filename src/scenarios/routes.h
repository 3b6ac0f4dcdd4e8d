#pragma once
// The scenario routes, mounted at /api/v1/scenarios.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::scenarios {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::scenarios
