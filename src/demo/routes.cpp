#include "demo/routes.h"

#include "core/date.h"
#include "demo/demo_data.h"
#include "demo/records.h"
#include "routes/route.h"

namespace korvanta::demo {

namespace {

core::Result<SeedAnswer> seed(const routes::Call& call, const routes::None&,
                              const SeedBody& body) {
  return load_demo(call.state.pool, call.company, body.wipe_existing, core::today_local());
}

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(state, {
      // The seed makes the company it fills when there is none yet.
      routes::post<routes::None, SeedBody>("/seed", routes::installation_key("admin.settings"),
                                           seed, {.company_may_be_new = true}),
  });
}

}  // namespace korvanta::demo
