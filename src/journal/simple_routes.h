#pragma once
// Routes of quick-book (under /api/v1/transactions) and of batch booking and the import of
// entries (under /api/v1/journals), mounted beside the area's other tables.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::journal {

http::Router routes_quick_book(const state::AppState& state);
http::Router routes_entry_batches(const state::AppState& state);

}  // namespace korvanta::journal
