#pragma once
// The routes under /api/v1/annual-report: the section tree and its mappings, the proposals and
// the automatic assignment, the template, the configuration document and the multi-year
// totals, beside the annual report's data and document routes.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::annual_report {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::annual_report
