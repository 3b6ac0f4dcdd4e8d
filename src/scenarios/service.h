#pragma once
// Scenario companies: a what-if copy of a company's books, its list, its removal and its key
// figures beside its parent's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "json/record.h"
#include "scenarios/copy.h"

namespace korvanta::scenarios {

struct Created {
  std::string scenario_id;
  std::string name;
  std::string parent_company_id;
  std::string label;
  std::vector<std::pair<std::string, std::uint64_t>> rows_copied;  // copy order
};

struct CompareTotals {
  std::string company_id;
  std::string name;
  std::string net_result;
  std::string total_assets;
  std::string total_liabilities;
  std::int64_t transaction_count = 0;
};
struct Comparison {
  CompareTotals parent;
  CompareTotals scenario;
};

// The label must not be blank. The company row and the fifteen copies are one transaction.
core::Result<Created> create(db::Pool& pool, std::string_view parent_id,
                             std::string_view label, const std::optional<std::string>& note,
                             const std::optional<std::string>& user_id);
// Copies the parent's rows of one whitelisted table under the scenario's id; the rows copied.
core::Result<std::uint64_t> copy_tenant_table(db::Executor& tx, std::string_view table,
                                              std::string_view parent_id,
                                              std::string_view scenario_id);
core::Result<std::vector<ScenarioListRow>> list(db::Executor& ex, std::string_view parent_id);

// What the guard of delete and compare needs: the scenario's parent (its own id when it has
// none). NotFound "Scenario" for an unknown id, Validation "error.scenario.not_a_scenario".
struct ScenarioFacts {
  std::string name;
  std::optional<std::string> parent_company_id;
};
core::Result<ScenarioFacts> load_scenario(db::Executor& ex, std::string_view id);
// Removes the fifteen tables' rows and the company row in one transaction.
core::Status remove(db::Pool& pool, std::string_view id, const ScenarioFacts& facts,
                    const std::optional<std::string>& user_id);

// The net result of every profit-and-loss line of the company, of every year; the balance
// totals of its balance sheet of `fiscal_year`, dated at that year's end.
core::Result<CompareTotals> company_totals(db::Executor& ex, std::string_view company_id,
                                           std::string_view name, std::int32_t fiscal_year);
core::Result<Comparison> compare(db::Executor& ex, std::string_view id,
                                 const ScenarioFacts& facts);

}  // namespace korvanta::scenarios

namespace korvanta {
template <>
inline constexpr auto json::schema<scenarios::CompareTotals> = json::record(
    "CompareTotals", json::req(&scenarios::CompareTotals::company_id, "company_id"),
    json::req(&scenarios::CompareTotals::name, "name"),
    json::req(&scenarios::CompareTotals::net_result, "net_result"),
    json::req(&scenarios::CompareTotals::total_assets, "total_assets"),
    json::req(&scenarios::CompareTotals::total_liabilities, "total_liabilities"),
    json::req(&scenarios::CompareTotals::transaction_count, "transaction_count"));
template <>
inline constexpr auto json::schema<scenarios::Comparison> =
    json::record("Comparison", json::req(&scenarios::Comparison::parent, "parent"),
                 json::req(&scenarios::Comparison::scenario, "scenario"));
}  // namespace korvanta
