#pragma once
// The router of /api/v1/oauth: the provider list (public), save and delete (admin.settings),
// and the two steps of the sign-in through a provider (public).

#include "http/router.h"
#include "oauth/service.h"
#include "state/app_state.h"

namespace korvanta::oauth {

http::Router routes(const state::AppState& state, SignInOptions options = {});

}  // namespace korvanta::oauth
