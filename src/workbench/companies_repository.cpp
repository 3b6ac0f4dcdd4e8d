/*
 * Reads and writes single rows of the companies table by id: one query fetches the scenario mark
 * through a small record type, one update sets the workflow columns.
 */
#include "workbench/companies_repository.h"

#include "db/fetch.h"
#include "db/row_schema.h"

namespace korvanta::workbench {
namespace {
struct ScenarioMark {
  std::int64_t is_scenario = 0;
};
}  // namespace
}  // namespace korvanta::workbench

namespace korvanta {
// Has to stand in a namespace enclosing db, and before the fetch that uses it; the column name
// must match the alias in the SELECT.
template <>
inline constexpr auto db::row_schema<workbench::ScenarioMark> =
    db::row(db::req(&workbench::ScenarioMark::is_scenario, "is_scenario"));
}  // namespace korvanta

namespace korvanta::workbench {

// COALESCE turns a NULL mark into 0, so an empty result can only mean that no such company exists.
core::Result<std::optional<std::int64_t>> scenario_mark(db::Executor& ex, std::string_view id) {
  KORVANTA_TRY(row, db::fetch_record<ScenarioMark>(
                        ex, "SELECT COALESCE(is_scenario, 0) AS is_scenario FROM companies WHERE id = ?1",
                        {id}));
  if (!row) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(row->is_scenario);
}

// All four columns are overwritten on each call, so an earlier note is not kept. An unknown id
// changes 0 rows and is no error in itself.
core::Result<std::int64_t> set_workflow_status(db::Executor& ex, std::string_view id,
                                               std::string_view status, std::string_view at,
                                               const std::optional<std::string>& by,
                                               const std::optional<std::string>& note) {
  return db::storage_result(ex.execute(
      "UPDATE companies SET workflow_status = ?1, workflow_status_at = ?2, workflow_status_by = "
      "?3, workflow_note = ?4 WHERE id = ?5",
      {status, at, by, note, id}));
}

}  // namespace korvanta::workbench
