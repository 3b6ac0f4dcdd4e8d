#pragma once
// The route under /api/v1/peppol: POST /upload, an incoming e-invoice read into a proposal for
// a purchase booking.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::peppol {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::peppol
