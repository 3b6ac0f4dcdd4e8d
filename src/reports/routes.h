#pragma once
// The router of /api/v1/reports.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::reports {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::reports
