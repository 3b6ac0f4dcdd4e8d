#include "routes/route.h"

#include "auth/identity.h"
#include "permissions/guards.h"
#include "routes/company_access.h"

namespace korvanta::routes {

namespace detail {

core::Status run_guards(Call& call, const Permission& permission, const RouteSettings& settings,
                        std::optional<std::string_view> requested) {
  if (settings.company_guard) {
    auto company = require_company_access(call.state.pool, call.request, requested);
    if (!company) return core::fail(std::move(company.error()));
    call.company = std::move(*company);
  } else {
    call.company = requested ? std::string(*requested) : std::string("default");
  }
  switch (permission.scope) {
    case Permission::Scope::Company:
      return permissions::require_permission(call.state, call.request, call.company,
                                             permission.key);
    case Permission::Scope::Installation: {
      auto user = auth::require_permission(call.state.pool, call.request, permission.key);
      if (!user) return core::fail(std::move(user.error()));
      call.user_id = std::move(*user);
      return {};
    }
    case Permission::Scope::None:
      return {};
  }
  return {};
}

}  // namespace detail

http::Router table(const state::AppState& state, std::initializer_list<RouteRow> rows) {
  http::Router router;
  for (const auto& r : rows) {
    http::RouteOptions options;
    options.body_limit = r.settings.body_limit;
    options.permission = std::string(r.permission.key);
    router.route(r.method, r.path, r.bind(state, r.permission, r.settings), std::move(options));
  }
  return router;
}

}  // namespace korvanta::routes
