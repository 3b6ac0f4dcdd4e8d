#pragma once
// The routers of the installation's backups: /api/v1/settings/backup (list, download, delete,
// preview, the restores) and /api/v1/settings/backup-now.

#include "http/router.h"
#include "state/app_state.h"

namespace korvanta::backup {

http::Router routes(const state::AppState& state);
http::Router backup_now_routes(const state::AppState& state);

}  // namespace korvanta::backup
