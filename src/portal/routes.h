#pragma once
// The routers of the client portal (/api/v1/client), the questions on a booking
// (/api/v1/transactions/:id/questions), the list of question threads (/api/v1/questions) and the
// time entries (/api/v1/time-entries).

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::portal {

http::Router client_routes(const state::AppState& state);
http::Router question_routes(const state::AppState& state);
http::Router question_thread_routes(const state::AppState& state);
http::Router time_entry_routes(const state::AppState& state);

}  // namespace korvanta::portal
