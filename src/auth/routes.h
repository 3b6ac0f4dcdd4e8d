#pragma once
// The router of /api/v1/auth: sign-in and sign-out, the session answer, first-run setup,
// single-user mode and the user's own second factor.

#include "app/app_state.h"
#include "http/router.h"

namespace korvanta::auth {

http::Router routes(const app::AppState& state);

}  // namespace korvanta::auth
