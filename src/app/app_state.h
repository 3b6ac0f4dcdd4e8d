#pragma once
// Main's side keeps its own name for the shared state, which lives below the areas.

#include "state/app_state.h"

namespace korvanta::app {
using state::AppState;
}  // namespace korvanta::app
