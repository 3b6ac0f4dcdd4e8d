#pragma once
// What the integration routes, the sync runner and the background loops share: the pool, the
// master key and the provider registry. Built once at start-up, read-only afterwards.

#include <memory>

#include "db/pool.h"
#include "integrations/registry.h"
#include "master_key/master_key.h"

namespace korvanta::integrations {

struct IntegrationsContext {
  mutable db::Pool pool;  // lent as an Executor; its connections are its own, synchronised state
  master_key::Key master_key{};
  std::shared_ptr<const Registry> providers;
};

}  // namespace korvanta::integrations
