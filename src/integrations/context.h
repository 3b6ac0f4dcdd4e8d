#pragma once
// What the integration routes, the sync runner and the background loops share: the pool, the
// master key and the provider registry. Built once at start-up, read-only afterwards.

#include <memory>

#include "db/pool.h"
#include "integrations/crypto.h"
#include "state/app_state.h"
#include "integrations/registry.h"

namespace korvanta::integrations {

struct IntegrationsContext {
  db::Pool pool;
  crypto::MasterKey master_key{};
  std::shared_ptr<const Registry> providers;
};

// The master key that secrets are stored under: the context's, or, where no context was built
// (in-process test servers), the stored one; zeros when none is stored yet.
inline crypto::MasterKey master_key_of(const IntegrationsContext* context, const db::Pool& pool) {
  if (context) return context->master_key;
  if (auto stored = crypto::load_master_key(pool); stored && *stored) return **stored;
  return crypto::MasterKey{};
}
inline crypto::MasterKey master_key_of(const state::AppState& state) {
  return master_key_of(state.integrations.get(), state.pool);
}

}  // namespace korvanta::integrations
