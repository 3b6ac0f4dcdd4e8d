#pragma once
// The shared application state: built once at start-up, after the first administrator and the
// master key, and handed by value to the API router and through it to every handler and both
// request middlewares. Nothing in it changes afterwards; the two rate limiters guard their own
// memory. It stands below the areas, so that every area may include it.

#include <chrono>
#include <memory>
#include <optional>

#include "db/pool.h"
#include "master_key/master_key.h"

namespace korvanta::http {
class RateLimiter;
class TrustedProxies;
}
namespace korvanta::auth {
struct SignInLimiter;
}
namespace korvanta::integrations {
struct IntegrationsContext;
}

namespace korvanta::state {

struct AppState {
  // Every handler reaches the database through this handle as a db::Executor; the handle itself
  // never changes (its connections are the pool's own, synchronised state), so a const state
  // still lends it out.
  mutable db::Pool pool;
  // At most 5 events per 15 minutes: login and password-reset routes, each kind of count in a
  // table of its own.
  std::shared_ptr<auth::SignInLimiter> login_limiter;
  // At most 20 events per 5 minutes: costly actions.
  std::shared_ptr<http::RateLimiter> action_limiter;
  std::shared_ptr<const integrations::IntegrationsContext> integrations;
  // Taken just before the router is built; the monitor's uptime counts from here.
  std::chrono::steady_clock::time_point started_at{};
  // Single-user mode: administrator rights without a login. Only ever true when the server
  // listens on a loopback address.
  bool single_user = false;
  // The master key that secrets are stored under, as start-up loaded it (or created it on the
  // first start); nullopt in a state built without start-up.
  std::optional<master_key::Key> master_key;
  // The proxies whose forwarded addresses count (KORVANTA_TRUSTED_PROXIES, read at start);
  // none: loopback only.
  std::shared_ptr<const http::TrustedProxies> trusted_proxies;
};

// The master key that secrets are stored under: the state's, or, where the state was built
// without one, the stored key; zeros when none is stored yet.
inline master_key::Key master_key_of(const AppState& state) {
  return master_key::given_or_stored(state.master_key, state.pool);
}

}  // namespace korvanta::state
