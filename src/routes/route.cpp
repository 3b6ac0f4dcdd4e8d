#include "routes/route.h"

#include <filesystem>

#include "routes/identity.h"
#include "http/rate_limiter.h"
#include "permissions/guards.h"
#include "routes/company_access.h"

namespace korvanta::routes {

namespace detail {

namespace {

// Nobody identified on a request that brings a token: the token names no valid session.
core::Status installation_guard(const Call& call, std::string_view key) {
  if (!call.caller.identified() && routes::session_token(call.request))
    return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  return permissions::require_installation_permission(call.state.pool, call.caller, key);
}

}  // namespace

core::Status company_guard(Call& call, const RouteSettings& settings,
                           std::optional<std::string_view> requested) {
  if (!settings.path_company.empty()) {
    call.company = std::string(call.request.param(settings.path_company).value_or(""));
    KORVANTA_CHECK(permissions::require_assigned_company(call.state, call.caller, call.company));
  } else if (settings.company_guard) {
    KORVANTA_TRY(company, require_company_access(call.caller, requested));
    call.company = std::move(company);
  } else {
    call.company = requested ? std::string(*requested) : std::string("default");
  }
  call.request.set_company(call.company);
  return {};
}

core::Status key_guard(const Call& call, const Permission& permission, std::string_view key,
                       const RouteSettings& settings) {
  switch (permission.scope) {
    case Permission::Scope::Company:
      if (!permission.other_key.empty() &&
          permissions::require_permission(call.state, call.caller, call.company, key))
        break;
      KORVANTA_CHECK(permissions::require_permission(
          call.state, call.caller, call.company,
          permission.other_key.empty() ? key : permission.other_key));
      break;
    case Permission::Scope::Body:
      KORVANTA_CHECK(permissions::require_permission(call.state, call.caller, call.company, key));
      break;
    case Permission::Scope::Installation:
      KORVANTA_CHECK(installation_guard(call, key));
      break;
    case Permission::Scope::InstallationOrCompany:
      if (!installation_guard(call, key))
        KORVANTA_CHECK(
            permissions::require_permission(call.state, call.caller, call.company, key));
      break;
    case Permission::Scope::None:
      break;
  }
  if (settings.rate_limit && call.state.action_limiter) {
    const std::string subject = call.caller.identified() ? call.caller.subject() : "anon";
    if (call.state.action_limiter->check_and_record(subject, settings.rate_limit->action))
      return core::fail(core::DomainError::rate_limited(std::string(settings.rate_limit->refusal)));
  }
  return {};
}

}  // namespace detail

namespace {
// The listing the route tables of this thread report to; none while nobody lists.
thread_local RouteListing* active_listing = nullptr;
}  // namespace

RouteListing::RouteListing() : outer_(active_listing) { active_listing = this; }
RouteListing::~RouteListing() { active_listing = outer_; }

http::Router table(const state::AppState& state, std::initializer_list<RouteRow> rows) {
  http::Router router;
  for (const auto& r : rows) {
    if (active_listing)
      active_listing->rows_.push_back(
          {r.method, r.path, r.permission, r.query_record, r.body_record, r.query_doc,
           r.body_doc, r.answer_doc, r.settings.rate_limit});
    http::RouteOptions options;
    options.body_limit = r.settings.body_limit;
    if (r.settings.spool_body) {
      const auto dir = std::filesystem::path(state.pool.path()).parent_path();
      options.spool_directory = dir.empty() ? std::string(".") : dir.string();
    }
    router.route(r.method, r.path, r.bind(state, r.permission, r.settings), std::move(options));
  }
  return router;
}

}  // namespace korvanta::routes
