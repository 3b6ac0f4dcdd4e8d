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
  auto pinned = pin(ex);  // the limit is a setting of the connection that analyzes
  if (!pinned) return std::unexpected(pinned.error());
  Executor& conn = **pinned;
  if (auto r = conn.execute_batch(fmt::format("PRAGMA analysis_limit = {}", kAnalysisLimit)); !r)
    return r;
  auto analyzed = conn.fetch_optional(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'");
  if (!analyzed) return std::unexpected(analyzed.error());
  if (!*analyzed) return conn.execute_batch("ANALYZE");
  for (auto table : grown) {
    if (!plain_identifier(table))
      return std::unexpected(DbError{DbError::Kind::Configuration, 0,
                                     fmt::format("not a table name: {:?}", table)});
    if (auto r = conn.execute_batch(fmt::format("ANALYZE \"{}\"", table)); !r) return r;
  }
  return conn.execute_batch("PRAGMA optimize");
}

void refresh_statistics_logged(Executor& ex, std::span<const std::string_view> grown) {
  if (auto r = refresh_statistics(ex, grown); !r)
    db_logger()->warn("Planner statistics not refreshed: {}", r.error().text());
}

}  // namespace korvanta::db
