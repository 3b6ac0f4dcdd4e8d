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

DbResult<bool> refresh_statistics_if_grown(Executor& ex) {
  auto pinned = pin(ex);  // the counts and the refresh on one connection
  if (!pinned) return std::unexpected(pinned.error());
  auto analyzed = (*pinned)->fetch_optional(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'");
  if (!analyzed) return std::unexpected(analyzed.error());
  if (*analyzed) {
    bool grown = false;
    for (auto table : kLedgerTables) {
      auto now = (*pinned)->fetch_one(fmt::format("SELECT COUNT(*) FROM \"{}\"", table));
      if (!now) return std::unexpected(now.error());
      // Every row of a table's statistics starts with the number of rows it had then.
      auto then = (*pinned)->fetch_one(
          "SELECT COALESCE(MAX(CAST(stat AS INTEGER)), 0) FROM sqlite_stat1 WHERE tbl = ?1",
          {table});
      if (!then) return std::unexpected(then.error());
      const auto rows = now->i64(0), rows_then = then->i64(0);
      if (!rows) return std::unexpected(rows.error());
      if (!rows_then) return std::unexpected(rows_then.error());
      grown = grown || (*rows > *rows_then && 2 * *rows >= 3 * *rows_then);
    }
    if (!grown) return false;
  }
  if (auto r = refresh_statistics(**pinned, kLedgerTables); !r) return std::unexpected(r.error());
  return true;
}

void refresh_statistics_logged(Executor& ex, std::span<const std::string_view> grown) {
  if (auto r = refresh_statistics(ex, grown); !r)
    db_logger()->warn("Planner statistics not refreshed: {}", r.error().text());
}

}  // namespace korvanta::db
