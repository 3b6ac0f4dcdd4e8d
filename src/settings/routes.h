#pragma once
// The settings router (/api/v1/settings), the test mail (/api/v1/settings/send-test-email) and
// the monitor router (/api/v1/monitor).

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::settings {

http::Router routes(const state::AppState& state);
http::Router test_mail_routes(const state::AppState& state);
http::Router monitor_routes(const state::AppState& state);

}  // namespace korvanta::settings
