#pragma once
// The routes under /api/v1/currency: the register, rates and conversion, the rate provider and
// the revaluation.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::currency {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::currency
