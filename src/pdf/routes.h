#pragma once
// The voucher route: GET /pdf under /api/v1/transactions.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::pdf {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::pdf
