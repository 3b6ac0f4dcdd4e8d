#pragma once
// The bulk-edit routes, mounted by the API router under /api/v1/bulk-edit: POST /preview and
// POST /apply.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::bulk_edit {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::bulk_edit
