/*
 * Picks the master key for settings: the integrations context's own when one exists, otherwise one
 * loaded from the pool.
 */
#include "integrations/context.h"

#include "state/app_state.h"

namespace korvanta::integrations {

crypto::MasterKey settings_key(const state::AppState& state) {
  if (state.integrations) return state.integrations->master_key;
  if (auto stored = crypto::load_master_key(state.pool); stored && *stored) return **stored;
  return crypto::MasterKey{};
}

}  // namespace korvanta::integrations
