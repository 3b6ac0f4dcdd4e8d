#pragma once
// Every statement of the scenarios: the company rows of a scenario, the copy and removal of its
// tables, the list, and the figures of the comparison (booking lines stepped as they come).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"
#include "scenarios/copy.h"

namespace korvanta::scenarios::storage {

// A company as a scenario sees it; a column that does not read counts as absent.
struct CompanyFacts {
  std::optional<std::string> name, parent_company_id;
  std::optional<std::int64_t> is_scenario;
};
core::Result<std::optional<CompanyFacts>> company_facts(db::Executor& ex, std::string_view id);

struct NewScenario {
  std::string_view id, name, parent_id, label;
  const std::optional<std::string>& note;
  std::string_view created_at;
  const std::optional<std::string>& created_by;
};
// The scenario's company row, its address and tax fields taken from the parent; the rows
// inserted (none when the parent is gone).
core::Result<std::int64_t> insert_scenario_company(db::Executor& ex, const NewScenario& s);

// The columns of a table, in order.
core::Result<std::vector<std::string>> table_columns(db::Executor& ex, std::string_view table);
// Copies the parent's rows of a table under the scenario's id through `column_list` (the copy's
// select list). The rows copied. (Settings go through copy_scenario_settings.)
core::Result<std::int64_t> copy_company_rows(db::Executor& ex, std::string_view table,
                                             const std::vector<std::string>& names,
                                             std::string_view parent_id,
                                             std::string_view scenario_id);
core::Status delete_company_rows(db::Executor& ex, std::string_view table, std::string_view id);
core::Status delete_scenario_company(db::Executor& ex, std::string_view id);

// The scenarios of a parent, newest first.
core::Result<std::vector<ScenarioListRow>> scenarios_of(db::Executor& ex,
                                                        std::string_view parent_id);

// Side and amount of every line of the company on one of its profit-and-loss accounts, of every
// year and state; amount is COALESCE(base_amount, amount). `on_line` answering false stops.
struct LedgerLine {
  std::string debit_credit, amount;
};
core::Status each_profit_loss_line(db::Executor& ex, std::string_view company_id,
                                   const std::function<bool(const LedgerLine&)>& on_line);
core::Result<std::int64_t> booking_count(db::Executor& ex, std::string_view company_id);
// The latest fiscal year with a booking of the company; none without bookings.
core::Result<std::optional<std::int32_t>> latest_booking_year(db::Executor& ex,
                                                              std::string_view company_id);

}  // namespace korvanta::scenarios::storage

namespace korvanta {
template <>
inline constexpr auto db::row_schema<scenarios::storage::LedgerLine> =
    db::row(db::req(&scenarios::storage::LedgerLine::debit_credit, "debit_credit"),
            db::req(&scenarios::storage::LedgerLine::amount, "amount"));
}  // namespace korvanta
