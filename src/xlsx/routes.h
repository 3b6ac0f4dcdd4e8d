#pragma once
// The trial-balance import route: POST /parse-saldibalans under /api/v1/journals.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::saldibalans {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::saldibalans
