#pragma once
// GET /status and POST /check-now, mounted under /api/v1/integrity.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::integrity {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::integrity
