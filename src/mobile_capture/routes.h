#pragma once
// POST /api/v1/mobile-capture: a receipt photo from a phone into the intake queue.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::mobile_capture {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::mobile_capture
