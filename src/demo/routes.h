#pragma once
// The demo data set, mounted under /api/v1/demo.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::demo {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::demo
