#pragma once
// The routes under /api/v1/coa-templates: the pack list (with a country filter), one pack in
// full, and applying a pack to a company.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::coa_templates {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::coa_templates
