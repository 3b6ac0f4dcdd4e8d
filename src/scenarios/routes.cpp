/*
 * Serves the four scenario routes: create, list, delete and compare. Each handler settles which
 * company it works for, calls the scenario service on the shared pool and turns the result into an
 * answer; a failed step returns its error before any later step runs. Create works on the company
 * already held by the call, while the other three judge access themselves. For delete and compare
 * the facts loaded by the guard are handed on to the service, so it works with the same parent
 * that was checked.
 */
#include "scenarios/routes.h"

#include "json/json.h"
#include "permissions/guards.h"
#include "routes/company_access.h"
#include "routes/route.h"
#include "scenarios/query_records.h"
#include "scenarios/scenario_records.h"
#include "scenarios/service.h"

namespace korvanta::scenarios {

namespace {

// The rows copied per table, an object keyed by table name in copy order.
struct TableCounts {
  // A vector rather than a map keeps the order in which the tables were copied; a map would sort
  // the names.
  std::vector<std::pair<std::string, std::uint64_t>> tables;
};
// Carries the same values as the service's Created, plus a status. The counts are wrapped in
// TableCounts so that they are written as one object instead of a list of pairs.
struct CreatedAnswer {
  std::string status;
  std::string scenario_id;
  std::string name;
  std::string parent_company_id;
  std::string label;
  TableCounts rows_copied;
};
struct DeletedAnswer {
  std::string status;
  std::string scenario_id;
};

}  // namespace
}  // namespace korvanta::scenarios

namespace korvanta::json {
// The general record form needs member names fixed at compile time. Here the keys are table names
// known only at run time, so reading and writing are spelled out by hand.
template <>
struct Kind<scenarios::TableCounts> {
  static bool read(Reader& r, scenarios::TableCounts& v) {
    if (!r.begin_object()) return false;
    v.tables.clear();
    bool first = true, has = false;
    std::string_view key;
    // One path entry serves the whole object: it is renamed for each key, reset after the value
    // and popped at the end. A failed count returns before the reset, so the entry still names the
    // table at fault.
    r.push_unknown();
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) break;
      // The key is copied because the view is reused for the next one. Both references point into
      // the vector and hold only until the next emplace_back, so they must not outlive this turn
      // of the loop. A repeated key adds a second entry; nothing is merged.
      auto& [table, rows] = v.tables.emplace_back(std::string(key), 0);
      r.set_top_name(table);
      if (!r.read_colon() || !Kind<std::uint64_t>::read(r, rows)) return false;
      r.set_top_unknown();
    }
    r.pop();
    return true;
  }
  // Entries go out in vector order and zero counts are kept: {{"a", 3}, {"b", 0}} becomes
  // {"a":3,"b":0}.
  static void write(Writer& w, const scenarios::TableCounts& v) {
    w.begin_object();
    for (const auto& [table, rows] : v.tables) {
      w.key(table);
      w.u64(rows);
    }
    w.end_object();
  }
  static std::string text() { return "a map of table names to row counts"; }
};
}  // namespace korvanta::json

namespace korvanta {
namespace sc = scenarios;
// A specialisation must stand in a namespace that encloses json, hence the step out of scenarios,
// and before the handlers below that use it through to_text.
template <>
inline constexpr auto json::schema<sc::CreatedAnswer> = json::record(
    "CreatedAnswer", json::req(&sc::CreatedAnswer::status, "status"),
    json::req(&sc::CreatedAnswer::scenario_id, "scenario_id"),
    json::req(&sc::CreatedAnswer::name, "name"),
    json::req(&sc::CreatedAnswer::parent_company_id, "parent_company_id"),
    json::req(&sc::CreatedAnswer::label, "label"),
    json::req(&sc::CreatedAnswer::rows_copied, "rows_copied"));
template <>
inline constexpr auto json::schema<sc::DeletedAnswer> =
    json::record("DeletedAnswer", json::req(&sc::DeletedAnswer::status, "status"),
                 json::req(&sc::DeletedAnswer::scenario_id, "scenario_id"));
}  // namespace korvanta

namespace korvanta::scenarios {

namespace {

using routes::Call;

// The parent a scenario's rights follow: its stored parent, its own id when it has none. The
// caller must be allowed to use it, and hold `key` there when one is given.
core::Result<ScenarioFacts> guarded_scenario(const Call& call, std::string_view id,
                                             std::optional<std::string_view> key) {
  // The row is loaded first because only it tells which company to judge. A scenario "x" stored
  // under parent "c1" is judged on "c1"; without a stored parent it is judged on "x".
  KORVANTA_TRY(facts, load_scenario(call.state.pool, id));
  const std::string owner = facts.parent_company_id.value_or(std::string(id));
  KORVANTA_TRY(company, routes::require_company_access(call.caller, owner));
  // Without a key, access to the company is enough; compare relies on this, while delete passes a
  // key.
  if (key)
    if (auto ok = permissions::require_permission(call.state, call.caller, company, *key); !ok)
      return core::fail(std::move(ok.error()));
  return facts;
}

core::Result<http::Response> create_scenario(const Call& call, const routes::None&,
                                             const CreateScenarioBody& body) {
  // The parent is the call's company; the body supplies only the label and the note. The service
  // trims the label, so " Groei " is answered as "Groei".
  KORVANTA_TRY(created,
               create(call.state.pool, call.company, body.label, body.note, call.person()));
  CreatedAnswer answer{.status = "created",
                       .scenario_id = std::move(created.scenario_id),
                       .name = std::move(created.name),
                       .parent_company_id = std::move(created.parent_company_id),
                       .label = std::move(created.label),
                       .rows_copied = {std::move(created.rows_copied)}};
  return http::Response::json(200, json::to_text(answer));
}

core::Result<std::vector<ScenarioListRow>> list_scenarios(const Call& call,
                                                          const ScenarioListQuery& q) {
  // Left empty when the query names no company; the company that the access check returns is then
  // the one listed.
  std::optional<std::string_view> requested;
  if (q.parent_company_id) requested = *q.parent_company_id;
  KORVANTA_TRY(parent, routes::require_company_access(call.caller, requested));
  return list(call.state.pool, parent);
}

core::Result<http::Response> delete_scenario(const Call& call) {
  const std::string id(call.request.param("id").value_or(""));
  // The permission check must come before the removal. The facts go along because the audit entry
  // is written under the parent company.
  KORVANTA_TRY(facts, guarded_scenario(call, id, "ledger.manage"));
  if (auto ok = remove(call.state.pool, id, facts, call.person()); !ok)
    return core::fail(std::move(ok.error()));
  return http::Response::json(200, json::to_text(DeletedAnswer{"deleted", id}));
}

core::Result<Comparison> compare_scenario(const Call& call) {
  const std::string id(call.request.param("id").value_or(""));
  // A scenario without a parent can pass this guard on its own id, but compare then fails with a
  // storage error, since it has nothing to set the scenario against.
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

// Only the POST names a key for the table to apply and keeps the default company guard. A new
// route that takes its company from a stored row needs kOwnGuard and its own check in the handler.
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
