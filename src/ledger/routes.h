#pragma once
// The ledger routes, mounted at /api/v1/ledger: the chart of accounts of a company (list, one
// account, create, update, delete) and the balance and posted lines of one account.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::ledger {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::ledger
