#pragma once
// The mailbox router, mounted under /api/v1/mailbox: the queued messages, poll-now and the
// connection test, and the mailbox filters.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::mailbox {

http::Router routes(const state::AppState& state);

}  // namespace korvanta::mailbox
