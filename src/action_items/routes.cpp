#include "action_items/routes.h"

#include "action_items/action_items.h"
#include "queries/query_records.h"
#include "routes/route.h"

namespace korvanta::action_items {

namespace {

core::Result<http::Response> list(const routes::Call& call, const queries::CompanyQuery&) {
  // "Today" is the server's own calendar date, read once for every check.
  KORVANTA_TRY(items, build(call.state.pool, call.company, core::today_local()));
  return http::Response::json(200, answer_json(items));
}

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(state, {routes::get<queries::CompanyQuery>(
                                  "/", routes::no_key("counts that every member of the company may see"),
                                  list)});
}

}  // namespace korvanta::action_items
