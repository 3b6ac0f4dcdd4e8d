#include "workbench/companies_repository.h"

#include "db/fetch.h"

namespace korvanta::workbench {

core::Result<std::optional<std::int64_t>> scenario_mark(db::Executor& ex, std::string_view id) {
  KORVANTA_TRY(row, db::storage_result(ex.fetch_optional(
                        "SELECT COALESCE(is_scenario, 0) FROM companies WHERE id = ?1", {id})));
  if (!row) return std::optional<std::int64_t>();
  KORVANTA_TRY(mark, db::storage_result(row->i64(0)));
  return std::optional<std::int64_t>(mark);
}

}  // namespace korvanta::workbench
