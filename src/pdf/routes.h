#pragma once
// The voucher route: GET /pdf under /api/v1/transactions; the annual report: GET /pdf under
// /api/v1/annual-report.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::pdf {

http::Router routes(const state::AppState& state);
http::Router annual_report_routes(const state::AppState& state);

}  // namespace korvanta::pdf
