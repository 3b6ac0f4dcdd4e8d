#pragma once
// The routes under /api/v1/account-rules: the suggestion and exclusion rules of the annual
// report, their document and the built-in set.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::account_rules {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::account_rules
