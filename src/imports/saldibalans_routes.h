#pragma once
// The trial-balance import route: POST /parse-saldibalans under /api/v1/journals.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::imports {

http::Router saldibalans_routes(const state::AppState& state);

}  // namespace korvanta::imports
