#pragma once
// The export routes, mounted under /api/v1/exports: the accountant bundle (download and
// e-mail), the full export and the six CSV lists.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::exports {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::exports
