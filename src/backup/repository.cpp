/*
 * Holds the SQL behind snapshots, the preview's debit lines, scenario restores and the dump's
 * schema listing. attach_backup makes a backup readable under the schema name bak, which
 * backup_company_name and copy_company_rows rely on, so those calls must share its connection and
 * come before detach_backup. The transaction helpers also act on the connection they are given,
 * and failures of the writing statements go back to the caller.
 */
#include "backup/repository.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "backup/backup_reader.h"
#include "db/fetch.h"
#include "db/identifiers.h"

namespace korvanta::backup {

// Rows of the statements below that no caller sees.
struct DebitLineRow {
  std::int64_t fiscal_year = 0;
  std::string amount;
};
// A name that is NULL or no text reads as none.
struct BackupCompanyRow {
  std::optional<std::string> name;
};

}  // namespace korvanta::backup

namespace korvanta {
template <>
inline constexpr auto db::row_schema<backup::DebitLineRow> =
    db::row(db::req(&backup::DebitLineRow::fiscal_year, "fiscal_year"),
            db::req(&backup::DebitLineRow::amount, "amount"));
template <>
inline constexpr auto db::row_schema<backup::BackupCompanyRow> =
    db::row(db::tolerant(&backup::BackupCompanyRow::name, "name"));
}  // namespace korvanta

namespace korvanta::backup {

namespace {

// The column order matters: the live reader goes by name, but the backup reader takes the year
// from column 0 and the amount from column 1.
constexpr std::string_view kDebitLines =
    "SELECT fiscal_year, tl.amount FROM transactions t JOIN transaction_lines tl ON tl.company_id "
    "= t.company_id AND tl.transaction_id = t.id WHERE tl.debit_credit = 'Debit'";

db::DbResult<void> done(db::DbResult<std::int64_t> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace

// SQLite refuses VACUUM inside an open transaction, and accepts only a target file that is missing
// or empty.
db::DbResult<void> snapshot_into(db::Executor& ex, const std::string& path) {
  return done(ex.execute("VACUUM INTO ?1", {path}));
}

core::Status each_debit_line(db::Executor& ex, const DebitLine& on_line) {
  return db::each_record<DebitLineRow>(ex, kDebitLines, {}, [&](const DebitLineRow& line) {
    on_line(line.fiscal_year, line.amount);
    return true;
  });
}

bool each_debit_line(const ForeignDatabase& backup, const DebitLine& on_line) {
  return backup.each_row(kDebitLines, [&](sqlite3_stmt* s) {
    // SQLite returns a null pointer for a NULL amount, passed on here as empty text. The pointer
    // holds only until the next step, so a callback must copy what it wants to keep.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    on_line(sqlite3_column_int64(s, 0), text ? text : "");
  });
}

db::DbResult<void> attach_backup(db::Executor& conn, const std::string& path) {
  return done(conn.execute("ATTACH DATABASE ?1 AS bak", {path}));
}

// Called when the work is done or has failed; a backup still attached goes with its connection.
void detach_backup(db::Executor& conn) { (void)conn.execute("DETACH DATABASE bak"); }

// Keeps three outcomes apart: an error when the query fails, nullopt when the backup has no such
// company, and an empty string when the company is there without a readable name.
db::DbResult<std::optional<std::string>> backup_company_name(db::Executor& conn,
                                                             std::string_view id) {
  auto row = conn.fetch_optional("SELECT name FROM bak.companies WHERE id = ?1 LIMIT 1", {id});
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::nullopt;
  auto company = db::read_row<BackupCompanyRow>(**row);  // a tolerant read does not fail
  return company && company->name ? std::move(*company->name) : std::string();
}

// A company that already exists keeps its name. If the lookup itself fails, the insert is still
// tried and its result is the one reported; OR IGNORE covers a row added in between.
db::DbResult<void> ensure_live_company(db::Executor& ex, std::string_view id,
                                       std::string_view name) {
  auto row = ex.fetch_optional("SELECT id FROM companies WHERE id = ?1 LIMIT 1", {id});
  if (row && *row) return {};
  return done(ex.execute("INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)", {id, name}));
}

db::DbResult<void> insert_scenario_company(db::Executor& ex, const ScenarioCompany& c) {
  return done(ex.execute(
      "INSERT INTO companies (id, name, parent_company_id, is_scenario, scenario_label, "
      "scenario_note, scenario_created_at, scenario_created_by) VALUES (?1, ?2, ?3, 1, ?4, "
      "?5, ?6, ?7)",
      {c.id, c.name, c.parent_company_id, c.label, c.note, c.created_at, c.created_by}));
}

// Copies the source company's rows under the scenario's id, using only columns both databases
// have. With live columns id, company_id, amount and backup columns id, company_id, memo, it
// inserts id and company_id: amount takes its default and memo is dropped. Returns 0 without
// copying when the table does not qualify.
db::DbResult<std::int64_t> copy_company_rows(db::Executor& conn, std::string_view table,
                                             const std::string& scenario,
                                             const std::string& source) {
  const auto column_names = [&](std::string_view schema) -> db::DbResult<std::vector<std::string>> {
    auto rows = conn.fetch_all("PRAGMA " + std::string(schema) + ".table_info(" +
                               db::quote_identifier(table) + ")");
    if (!rows) return std::unexpected(rows.error());
    std::vector<std::string> names;
    for (const auto& r : *rows)
      if (auto name = r.text("name")) names.push_back(*name);
    return names;
  };
  auto live_columns = column_names("main");
  if (!live_columns) return std::unexpected(live_columns.error());
  if (std::find(live_columns->begin(), live_columns->end(), "company_id") == live_columns->end())
    return 0;
  auto kind = conn.fetch_optional("SELECT type FROM bak.sqlite_master WHERE name = ?1", {table});
  if (!kind) return std::unexpected(kind.error());
  // table_info describes views as well, so the type is checked first; only a real table in the
  // backup is copied from.
  if (!*kind || (**kind).text("type").value_or("") != "table") return 0;
  auto backup_columns = column_names("bak");
  if (!backup_columns) return std::unexpected(backup_columns.error());
  std::string columns, select;
  bool has_company = false;
  for (const auto& c : *live_columns) {
    if (std::find(backup_columns->begin(), backup_columns->end(), c) == backup_columns->end())
      continue;
    if (!columns.empty()) {
      columns += ", ";
      select += ", ";
    }
    columns += db::quote_identifier(c);
    if (c == "company_id") {
      // This placeholder stands in the SELECT list, before the one in WHERE, so the scenario id
      // must be bound first and the source id second.
      select += "?";
      has_company = true;
    } else {
      select += db::quote_identifier(c);
    }
  }
  // Without company_id in the backup its rows cannot be told apart by company, so none are taken.
  if (!has_company) return 0;
  const std::string sql = "INSERT INTO main." + db::quote_identifier(table) + " (" + columns +
                          ") SELECT " + select + " FROM bak." + db::quote_identifier(table) +
                          " WHERE company_id = ?";
  return conn.execute(sql, {scenario, source});
}

db::DbResult<void> store_monitor_figure(db::Executor& ex, std::string_view key,
                                        std::string_view value, std::string_view description) {
  // On a key conflict REPLACE deletes the old row and inserts a new one, so columns not named here
  // fall back to their defaults.
  return done(ex.execute(
      "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES "
      "('default', ?1, ?2, ?3)",
      {key, value, description}));
}

// The CASE ranks tables first, then indexes, triggers and views, by name within each kind. Indexes
// SQLite makes for constraints have NULL sql and are left out, as they come back with their table.
core::Result<std::vector<SchemaObject>> schema_objects(db::Executor& ex) {
  return db::fetch_records<SchemaObject>(
      ex,
      "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND sql IS NOT "
      "NULL ORDER BY CASE type WHEN 'table' THEN 1 WHEN 'index' THEN 2 WHEN 'trigger' THEN 3 "
      "ELSE 4 END, name");
}

// SQLite creates sqlite_sequence only once a table uses AUTOINCREMENT, so reading it unasked could
// fail. A failed query also counts as absent.
bool has_sequence_table(db::Executor& ex) {
  auto seq = ex.fetch_optional(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'");
  return seq && *seq;
}

// IMMEDIATE takes the write lock at the start, so a competing writer shows up here and not halfway
// through the work.
db::DbResult<void> begin_write(db::Executor& conn) { return done(conn.execute("BEGIN IMMEDIATE")); }
db::DbResult<void> commit(db::Executor& conn) { return done(conn.execute("COMMIT")); }
// After a failure that is answered; a transaction it cannot end ends with its connection.
void roll_back(db::Executor& conn) { (void)conn.execute("ROLLBACK"); }

}  // namespace korvanta::backup
