#pragma once
// The saved custom-report routes, mounted at /api/v1/custom-reports.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::custom_reports {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::custom_reports
