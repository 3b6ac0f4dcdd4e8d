#include "db/statistics.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "db/pool_log.h"

namespace korvanta::db {
namespace {

bool plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

}  // namespace

DbResult<void> refresh_statistics(Executor& ex, std::span<const std::string_view> grown) {
  for (auto table : grown)
    if (!plain_identifier(table))
      return std::unexpected(DbError{DbError::Kind::Configuration, 0,
                                     fmt::format("not a table name: {:?}", table)});
  auto pinned = pin(ex);  // the limit is a setting of the connection that analyzes
  if (!pinned) return std::unexpected(pinned.error());
  if (auto r = (*pinned)->execute_batch(fmt::format("PRAGMA analysis_limit = {}", kAnalysisLimit));
      !r)
    return r;
  auto scope = write_scope(**pinned);
  if (!scope) return std::unexpected(scope.error());
  auto analyzed = (*scope)->fetch_optional(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'");
  if (!analyzed) return std::unexpected(analyzed.error());
  if (!*analyzed) {
    if (auto r = (*scope)->execute_batch("ANALYZE"); !r) return r;
  } else {
    for (auto table : grown)
      if (auto r = (*scope)->execute_batch(fmt::format("ANALYZE \"{}\"", table)); !r) return r;
    if (auto r = (*scope)->execute_batch("PRAGMA optimize"); !r) return r;
  }
  // The other connections read the statistics with the schema, and read the schema again only
  // when its version moves on, which ANALYZE does not do: a table made and dropped in the same
  // transaction moves it, and their next statement plans with the new figures.
  if (auto r = (*scope)->execute_batch(
          "CREATE TABLE IF NOT EXISTS planner_statistics_renewed (x); "
          "DROP TABLE planner_statistics_renewed");
      !r)
    return r;
  return scope->commit();
}

void refresh_statistics_logged(Executor& ex, std::span<const std::string_view> grown) {
  if (auto r = refresh_statistics(ex, grown); !r)
    db_logger()->warn("Planner statistics not refreshed: {}", r.error().text());
}

}  // namespace korvanta::db
