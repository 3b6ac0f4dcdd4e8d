#pragma once
// GET / (the anomaly list) and POST /dismiss, mounted under /api/v1/anomalies.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::anomalies {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::anomalies
