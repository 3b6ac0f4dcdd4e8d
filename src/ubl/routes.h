#pragma once
// The routes under /api/v1/ubl: the e-invoice of one sales booking, as a file and as a preview.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::ubl {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::ubl
