#pragma once
// What the integration routes, the sync runner and the background loops share: the pool, the
// master key and the provider registry. Built once at start-up, read-only afterwards.

#include <memory>

#include "db/pool.h"
#include "integrations/crypto.h"
#include "integrations/registry.h"

namespace korvanta::integrations {

struct IntegrationsContext {
  db::Pool pool;
  crypto::MasterKey master_key{};
  std::shared_ptr<const Registry> providers;
};

}  // namespace korvanta::integrations
