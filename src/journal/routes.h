#pragma once
// The routers of the booking routes: /api/v1/transactions and /api/v1/journals.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::journal {

http::Router routes_transactions(const state::AppState& state);
http::Router routes_entries(const state::AppState& state);

}  // namespace korvanta::journal
