#pragma once
// /api/v1/documents: upload, list, download and delete of a company's documents.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::documents {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::documents
