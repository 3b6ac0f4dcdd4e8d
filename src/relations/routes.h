#pragma once
// The relation routes, mounted at /api/v1/relations: list, one relation, create, update and
// delete, the KvK lookup, and the GDPR export and erase.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::relations {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::relations
