#pragma once
// The user-group routes, mounted under /api/v1/groups.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::groups {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::groups
