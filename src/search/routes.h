#pragma once
// GET /api/v1/search: the search box over one company.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::search {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::search
