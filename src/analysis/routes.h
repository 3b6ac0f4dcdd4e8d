#pragma once
// The router of /api/v1/analysis.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::analysis {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::analysis
