#pragma once
// The budget routes, mounted at /api/v1/budgets.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::budgets {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::budgets
