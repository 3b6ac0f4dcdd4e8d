#pragma once
// The router of /api/v1/settings/send-test-email: a test mail with the installation's mail
// settings.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::smtp {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::smtp
