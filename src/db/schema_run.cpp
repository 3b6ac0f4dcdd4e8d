#include "db/schema_run.h"

#include <spdlog/spdlog.h>

#include "db/pool_log.h"
#include "db/splitter.h"
#include "db/tenant_check.h"

namespace korvanta::db {
namespace {

// The first n code points of a UTF-8 text (the whole text when it is shorter).
std::string_view first_code_points(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

// Each statement alone, outside any transaction; `log` hears of skips and failures when given.
SchemaRunCounts run_statements(Executor& ex, std::span<const SchemaScript> scripts,
                               spdlog::logger* log) {
  SchemaRunCounts counts;
  for (const auto& script : scripts) {
    for (const auto& cut : split_sql_statements(script.sql)) {
      auto statement = trim_white_space(cut);
      if (statement.empty()) continue;
      auto r = ex.execute(statement);
      if (r) {
        ++counts.executed;
        continue;
      }
      if (is_already_applied_error(r.error(), statement)) {
        ++counts.skipped;
        if (log) log->debug("Migration statement skipped (already applied): {}", r.error().text());
      } else {
        ++counts.failed;
        if (log)
          log->error(
              "Migration statement FAILED (not an 'already applied' error — check the schema): "
              "{}\n  statement: {}",
              r.error().text(), first_code_points(statement, 200));
      }
    }
  }
  return counts;
}

}  // namespace

SchemaRunCounts run_schema_scripts(const Pool& pool, std::span<const SchemaScript> scripts) {
  Pool shared = pool;
  return run_statements(shared, scripts, db_logger().get());
}

SchemaRunCounts run_schema_scripts_quietly(Executor& ex, std::span<const SchemaScript> scripts) {
  return run_statements(ex, scripts, nullptr);
}

SchemaRunCounts run_migrations(const Pool& pool, std::span<const SchemaScript> scripts) {
  auto counts = run_schema_scripts(pool, scripts);
  verify_tenant_triggers(pool);
  return counts;
}

}  // namespace korvanta::db
