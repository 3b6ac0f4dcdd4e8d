#pragma once
// The application the HTTP server serves: the API router with its layers, /docs-raw and the
// static user interface.

#include <filesystem>
#include <optional>

#include "state/app_state.h"
#include "http/layers.h"
#include "http/router.h"
#include "http/server.h"

namespace korvanta::app {

// The API's routes. Each module adds its router here, under its own prefix below /api/v1.
http::Router build_api_router(const state::AppState& state);

// `cors`: the origins start-up read and checked before the port was bound.
http::App build_web_app(state::AppState state, http::CorsConfig cors,
                        const std::optional<std::filesystem::path>& exe_dir);

}  // namespace korvanta::app
