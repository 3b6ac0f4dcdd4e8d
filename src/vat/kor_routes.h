#pragma once
// The router of the small-business scheme routes, mounted under /api/v1/kor.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::vat::kor {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::vat::kor
