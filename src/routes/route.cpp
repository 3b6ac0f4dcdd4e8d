/*
 * Holds the guards that a wrapped handler passes before it runs, and builds a router from a route
 * table. The company guard settles which company the call works on, and the key guard then checks
 * the route's demand in that company and counts the rate limit, so the two must run in that order.
 * For a route that picks its demand from the request, the pick is first matched to the declared
 * choices. Building a table also reports its rows to the listing active on the thread, if there is
 * one.
 */
#include "routes/route.h"

#include <filesystem>

#include "core/text.h"
#include "json/query.h"
#include "routes/identity.h"
#include "http/rate_limiter.h"
#include "permissions/guards.h"
#include "routes/company_access.h"

namespace korvanta::routes {

namespace detail {

namespace {

// Nobody identified on a request that brings a token: the token names no valid session.
core::Status installation_guard(const Call& call, std::string_view key) {
  // Separates a stale session from a missing key: a token that identified nobody answers as an
  // invalid session before any permission is looked up.
  if (!call.caller.identified() && routes::session_token(call.request))
    return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
  return permissions::require_installation_permission(call.state.pool, call.caller, key);
}

}  // namespace

// Picks one of three sources for the company: the path parameter, the access check on the
// requested company, or the bare request. A path company wins over the other two, so `requested`
// and `stores` play no part there.
core::Status company_guard(Call& call, const RouteSettings& settings,
                           std::optional<std::string_view> requested, bool stores) {
  if (!settings.path_company.empty()) {
    call.company = std::string(call.request.param(settings.path_company).value_or(""));
    KORVANTA_CHECK(permissions::require_assigned_company(call.state, call.caller, call.company));
  } else if (settings.company_guard) {
    KORVANTA_TRY(company, require_company_access(call.caller, requested));
    call.company = std::move(company);
    // Checked once access is granted, so that the answer tells no one without access which
    // companies exist.
    if (stores && !settings.company_may_be_new)
      KORVANTA_CHECK(require_existing_company(call.state.pool, call.company));
  } else {
    // The routes that guard themselves take the company by the same rule as the guard.
    call.company = requested                  ? std::string(*requested)
                   : call.caller.is_api_key() ? call.caller.key_company
                                              : std::string("default");
  }
  // Reached only when the checks above have passed, so a refused call does not set the company on
  // the request.
  call.request.set_company(call.company);
  return {};
}

namespace {

core::Status demand_of(const Call& call, const Permission& p) {
  switch (p.scope) {
    case Permission::Scope::Company:
      // With two keys, the first one's refusal is dropped and the second one's answers. With a
      // single key this test is skipped, and that key's own refusal answers below.
      if (!p.other_key.empty() &&
          permissions::require_permission(call.state, call.caller, call.company, p.key))
        break;
      KORVANTA_CHECK(permissions::require_permission(
          call.state, call.caller, call.company, p.other_key.empty() ? p.key : p.other_key));
      break;
    case Permission::Scope::Installation:
      KORVANTA_CHECK(installation_guard(call, p.key));
      break;
    case Permission::Scope::InstallationOrCompany:
      // A refusal from the installation guard, an invalid session included, is dropped here; the
      // caller then sees the company key's refusal.
      if (!installation_guard(call, p.key))
        KORVANTA_CHECK(
            permissions::require_permission(call.state, call.caller, call.company, p.key));
      break;
    case Permission::Scope::DefaultCompany:
      KORVANTA_CHECK(permissions::require_permission(call.state, call.caller, "default", p.key));
      break;
    case Permission::Scope::All:
      // Recursion lets a part have any scope that demand_of can check itself, each with its own
      // fallback rules.
      for (const Permission& part : p.declared_parts()) KORVANTA_CHECK(demand_of(call, part));
      break;
    case Permission::Scope::Body:
      // The wrapper checks the choice the request picked, never the list of choices.
      KORVANTA_ASSERT(false, "a route that picks its demand was served without a pick");
      break;
    case Permission::Scope::None:
      break;
  }
  return {};
}

}  // namespace

// The demand comes first, so a refused caller uses up none of the allowance. Without a limiter in
// the state, nothing is counted or refused.
core::Status key_guard(const Call& call, const Permission& demand, const RouteSettings& settings) {
  KORVANTA_CHECK(demand_of(call, demand));
  if (settings.rate_limit && call.state.action_limiter) {
    // Callers who are not identified share the one subject "anon", and so one allowance per
    // action.
    const std::string subject = call.caller.identified() ? call.caller.subject() : "anon";
    if (call.state.action_limiter->check_and_record(subject, settings.rate_limit->action))
      return core::fail(core::DomainError::rate_limited(std::string(settings.rate_limit->refusal)));
  }
  return {};
}

// Returns the element of the route's own parts array, not `picked`: the wrapper keeps a pointer to
// the result after its picked value is gone.
const Permission& declared_choice(const Permission& route, const Permission& picked) {
  KORVANTA_ASSERT(route.scope == Permission::Scope::Body,
                  "a route with a picker must declare its choices with routes::one_of");
  // Equality covers every member, so a pick that differs from a declared choice only in its reason
  // or second key does not match.
  for (const Permission& choice : route.declared_parts())
    if (choice == picked) return choice;
  KORVANTA_ASSERT(false, "a picker chose a demand its route does not declare");
  return route;
}

core::Result<Permission> company_choice(core::Result<std::string_view> key) {
  if (!key) return core::fail(std::move(key.error()));
  // Leaves the reason and second key empty, so it equals a choice declared with routes::key, but
  // not one declared with routes::key_or.
  return Permission{Permission::Scope::Company, *key, {}};
}

bool is_blank(std::string_view text) { return core::trim(text).empty(); }

std::optional<std::string> query_company(const http::Request& request) {
  auto params = json::read_query_map(request.query());
  auto found = params.find("company_id");
  // A blank company_id counts as absent, so "?company_id=%20" gives none.
  if (found == params.end() || is_blank(found->second)) return std::nullopt;
  return std::move(found->second);
}

}  // namespace detail

namespace {
// The listing the route tables of this thread report to; none while nobody lists.
thread_local RouteListing* active_listing = nullptr;
}  // namespace

// Listings on a thread nest: the newest receives the rows, and its destructor brings back the one
// before. They must therefore end in reverse order of creation, on the thread that made them.
RouteListing::RouteListing() : outer_(active_listing) { active_listing = this; }
RouteListing::~RouteListing() { active_listing = outer_; }

http::Router table(const state::AppState& state, std::initializer_list<RouteRow> rows) {
  http::Router router;
  for (const auto& r : rows) {
    if (active_listing)
      active_listing->rows_.push_back(
          {r.method, r.path, r.permission, r.query_record, r.body_record, r.query_doc,
           r.body_doc, r.answer_doc, r.settings.rate_limit, r.answer_alternatives});
    http::RouteOptions options;
    options.body_limit = r.settings.body_limit;
    if (r.settings.spool_body) {
      // The spool directory is the database's own: "data/app.db" gives "data", while a bare
      // "app.db" has an empty parent and gives ".".
      const auto dir = std::filesystem::path(state.pool.path()).parent_path();
      options.spool_directory = dir.empty() ? std::string(".") : dir.string();
    }
    router.route(r.method, r.path, r.bind(state, r.permission, r.settings), std::move(options));
  }
  return router;
}

}  // namespace korvanta::routes
