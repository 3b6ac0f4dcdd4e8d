#pragma once
// GET /api/v1/action-items: the dashboard's to-do list of one company.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::action_items {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::action_items
