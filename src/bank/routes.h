#pragma once
// The routes of the bank module under /api/v1/bank.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::bank {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::bank
