/*
 * Compares the fixed list of tenant tables with what the database holds and logs the differences.
 * The first function looks for missing triggers in the schema, the second for rows left without a
 * company. They share only that list and the logger, so either can run without the other.
 */
#include "db/tenant_check.h"

#include <set>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "db/pool_log.h"

namespace korvanta::db {

void verify_tenant_triggers(const Pool& pool) {
  std::set<std::string, std::less<>> names;
  // In LIKE the '_' matches any one character, so this only narrows the rows down; the exact name
  // is compared below. If the query fails, the set stays empty and each listed table gets a
  // warning.
  if (auto rows = pool.fetch_all(
          "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%_company_fk'")) {
    for (const auto& row : *rows)
      if (auto name = row.text(0)) names.insert(std::move(*name));
  }
  auto log = db_logger();
  for (auto table : kTenantTables) {
    if (!names.contains(fmt::format("trg_{}_company_fk", table))) {
      log->warn(
          "TENANT_TABLES integriteit: tabel '{}' heeft geen BEFORE INSERT-trigger. Voeg 'em toe "
          "in een nieuwe migratie of haal 'm uit TENANT_TABLES.",
          table);
    }
  }
}

std::int64_t check_tenant_integrity(const Pool& pool) {
  std::int64_t total = 0;
  auto log = db_logger();
  for (auto table : kTenantTables) {
    // The table name comes from the fixed list above, never from outside.
    auto row = pool.fetch_one(fmt::format(
        "SELECT COUNT(*) FROM {} WHERE company_id NOT IN (SELECT id FROM companies)", table));
    if (!row) continue;
    auto count = row->i64(0);
    if (!count || *count <= 0) continue;
    log->warn("company_id integrity: {} orphan rows in table '{}' (company_id not in companies)",
              *count, table);
    total += *count;
  }
  // These lines stay out of the total. IS NOT NULL is needed because SQLite takes NULL NOT IN an
  // empty list as true: with no companies left, lines that never had one would be counted too.
  if (auto row = pool.fetch_one(
          "SELECT COUNT(*) FROM audit_log WHERE company_id IS NOT NULL AND company_id NOT IN "
          "(SELECT id FROM companies)")) {
    if (auto count = row->i64(0); count && *count >= 1) {
      log->debug(
          "audit_log: {} bewaarde regels van verwijderde administraties (append-only, bewust "
          "behouden)",
          *count);
    }
  }
  return total;
}

}  // namespace korvanta::db
