#pragma once
// The voucher route: GET /pdf under /api/v1/transactions, a booking as an A4 PDF.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::journal {

http::Router routes_voucher(const state::AppState& state);

}  // namespace korvanta::journal
