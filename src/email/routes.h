#pragma once
// The mail routes (/api/v1/email): the monthly profit-and-loss statement and the weekly summary,
// sent at once for one company.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::email {
http::Router routes(const state::AppState& state);
}
