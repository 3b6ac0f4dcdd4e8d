#pragma once
// The router of the margin-scheme routes, mounted under /api/v1/margin.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::margin {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::margin
