#pragma once
// The user administration, own-account, invitation and API-key routes of /api/v1/auth, mounted
// beside the sign-in routes under the same prefix.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::users {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::users
