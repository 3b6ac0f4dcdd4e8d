#pragma once
// The router of the VAT routes, mounted under /api/v1/vat.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::vat {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::vat
