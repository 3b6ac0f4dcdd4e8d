/*
 * Binds the search route to the service.
 */
#include "search/routes.h"

#include "routes/route.h"
#include "search/search.h"

namespace korvanta::search {

namespace {

// The company searched is the call's; the query's own company_id is not read here. Membership
// suffices, without a permission key.
core::Result<SearchAnswer> find(const routes::Call& call, const SearchQuery& q) {
  return global_search(call.state.pool, call.company, q.q);
}

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(state, {routes::get<SearchQuery>(
                                  "/", routes::no_key("every member of the company may search it"),
                                  find)});
}

}  // namespace korvanta::search
