#pragma once
// The company routes, mounted under /api/v1/companies.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::companies {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::companies
