#pragma once
// The booking-template routes, mounted by the API router under /api/v1/templates: the list
// (GET /), save (POST /), one template (/get), delete (/delete), the suggestions for a relation
// (/for-relation) and for a bank line (/for-match), and booking templates now (/run-recurring,
// /run-one).

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::templates {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::templates
