#pragma once
// What the integration routes, the sync runner and the background loops share: the pool, the
// master key and the provider registry. Built once at start-up, read-only afterwards.

#include <memory>

#include "db/pool.h"
#include "integrations/crypto.h"
#include "integrations/registry.h"

namespace korvanta::state {
struct AppState;
}

namespace korvanta::integrations {

struct IntegrationsContext {
  db::Pool pool;
  crypto::MasterKey master_key{};
  std::shared_ptr<const Registry> providers;
};

// The key that secret settings (the mail password among them) are stored under: the running
// context's, else the stored one. Without a stored key nothing can have been stored encrypted
// yet, so the zero key reads the plain values as well as any.
crypto::MasterKey settings_key(const state::AppState& state);

}  // namespace korvanta::integrations
