#pragma once
// The audit-file routes, mounted under /api/v1/xaf: import, peek and export.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::xaf {

http::Router routes(const state::AppState& state);

// The Content-Disposition of a download: every double quote of the name removed; the bare
// "attachment" when the name holds a control byte (other than a tab).
std::string attachment_header(std::string_view file_name);

}  // namespace korvanta::xaf
