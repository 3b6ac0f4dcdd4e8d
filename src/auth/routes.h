#pragma once
// The router of /api/v1/auth: sign-in and sign-out, the session answer, first-run setup,
// single-user mode and the user's own second factor.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::auth {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::auth
