#pragma once
// The workbench routes under /api/v1/workbench: acting on many client companies at once.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::workbench {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::workbench
