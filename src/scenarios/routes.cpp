#include "scenarios/routes.h"

#include <nlohmann/json.hpp>

#include "permissions/guards.h"
#include "routes/company_access.h"
#include "routes/route.h"
#include "scenarios/query_records.h"
#include "scenarios/scenario_records.h"
#include "scenarios/service.h"

namespace korvanta::scenarios {

namespace {

using routes::Call;

// The parent a scenario's rights follow: its stored parent, its own id when it has none. The
// caller must be allowed to use it, and hold `key` there when one is given.
core::Result<ScenarioFacts> guarded_scenario(const Call& call, std::string_view id,
                                             std::optional<std::string_view> key) {
  KORVANTA_TRY(facts, load_scenario(call.state.pool, id));
  const std::string owner = facts.parent_company_id.value_or(std::string(id));
  KORVANTA_TRY(company, routes::require_company_access(call.caller, owner));
  if (key)
    if (auto ok = permissions::require_permission(call.state, call.caller, company, *key); !ok)
      return core::fail(std::move(ok.error()));
  return facts;
}

core::Result<http::Response> create_scenario(const Call& call, const routes::None&,
                                             const CreateScenarioBody& body) {
  KORVANTA_TRY(created,
               create(call.state.pool, call.company, body.label, body.note, call.person()));
  nlohmann::ordered_json copied = nlohmann::ordered_json::object();
  for (const auto& [table, rows] : created.rows_copied) copied[table] = rows;
  nlohmann::ordered_json answer = {{"status", "created"},
                                   {"scenario_id", created.scenario_id},
                                   {"name", created.name},
                                   {"parent_company_id", created.parent_company_id},
                                   {"label", created.label},
                                   {"rows_copied", std::move(copied)}};
  return http::Response::json(200, answer.dump());
}

core::Result<std::vector<ScenarioListRow>> list_scenarios(const Call& call,
                                                          const ScenarioListQuery& q) {
  std::optional<std::string_view> requested;
  if (q.parent_company_id) requested = *q.parent_company_id;
  KORVANTA_TRY(parent, routes::require_company_access(call.caller, requested));
  return list(call.state.pool, parent);
}

core::Result<http::Response> delete_scenario(const Call& call) {
  const std::string id(call.request.param("id").value_or(""));
  KORVANTA_TRY(facts, guarded_scenario(call, id, "ledger.manage"));
  if (auto ok = remove(call.state.pool, id, facts, call.person()); !ok)
    return core::fail(std::move(ok.error()));
  nlohmann::ordered_json answer = {{"status", "deleted"}, {"scenario_id", id}};
  return http::Response::json(200, answer.dump());
}

core::Result<Comparison> compare_scenario(const Call& call) {
  const std::string id(call.request.param("id").value_or(""));
  KORVANTA_TRY(facts, guarded_scenario(call, id, std::nullopt));
  return compare(call.state.pool, id, facts);
}

constexpr auto kReader = routes::no_key("every user of the parent company may see its scenarios");
constexpr auto kChecked =
    routes::no_key("the handler checks ledger.manage in the scenario's stored parent");
// Delete, compare and list judge the company they work on themselves: the stored parent of the
// scenario, or the list's parent_company_id.
constexpr routes::RouteSettings kOwnGuard{.company_guard = false};

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(state, {
      routes::post<routes::None, CreateScenarioBody>("/", routes::key("ledger.manage"),
                                                     create_scenario),
      routes::get<ScenarioListQuery>("/", kReader, list_scenarios, kOwnGuard),
      routes::del("/:id", kChecked, delete_scenario, kOwnGuard),
      routes::get("/:id/compare", kReader, compare_scenario, kOwnGuard),
  });
}

}  // namespace korvanta::scenarios
