#pragma once
// The statements of the backup routes against the live database: the snapshot of a download,
// the figures of a preview, and the copy of one company out of an attached backup into a new
// scenario company. Table names come from the fixed lists of the routes only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/row_schema.h"

namespace korvanta::backup {

class ForeignDatabase;

// A consistent copy of the whole database into a new file at `path` (bound, never written into
// the statement).
db::DbResult<void> snapshot_into(db::Executor& ex, const std::string& path);

// Each debit line's fiscal year and amount text, of the live database or of a backup opened
// for reading. False (or the error) when the lines cannot be read to their end.
using DebitLine = std::function<void(std::int64_t year, std::string_view amount)>;
core::Status each_debit_line(db::Executor& ex, const DebitLine& on_line);
bool each_debit_line(const ForeignDatabase& backup, const DebitLine& on_line);

// A backup file attached to a held connection as schema "bak".
db::DbResult<void> attach_backup(db::Executor& conn, const std::string& path);
void detach_backup(db::Executor& conn);

// The name of a company in the attached backup; none when it has no such company.
db::DbResult<std::optional<std::string>> backup_company_name(db::Executor& conn,
                                                             std::string_view id);
// Whether the live database has the company; makes it (id and name) when it has not.
db::DbResult<void> ensure_live_company(db::Executor& ex, std::string_view id,
                                       std::string_view name);

struct ScenarioCompany {
  std::string id, name, parent_company_id, label, note, created_at, created_by;
};
db::DbResult<void> insert_scenario_company(db::Executor& ex, const ScenarioCompany& c);

// Copies the source company's rows of one table from the attached backup into the scenario
// company: only the columns both sides have, named as the live table names them; the company
// ids bound. 0 for a table without company_id, or one that is no table of the backup (a view
// or anything else of that name is passed over).
db::DbResult<std::int64_t> copy_company_rows(db::Executor& conn, std::string_view table,
                                             const std::string& scenario,
                                             const std::string& source);

// One of the monitor's figures of the last backup, a setting of company default written over
// any value it had.
db::DbResult<void> store_monitor_figure(db::Executor& ex, std::string_view key,
                                        std::string_view value, std::string_view description);

// The objects of the schema with their SQL, for the dump: tables, then indexes, triggers and
// views, each group by name; SQLite's own objects left out.
struct SchemaObject {
  std::string type, name, sql;
};
core::Result<std::vector<SchemaObject>> schema_objects(db::Executor& ex);
// Whether the database keeps AUTOINCREMENT counters (a table sqlite_sequence).
bool has_sequence_table(db::Executor& ex);

// The write transaction of the copy on the held connection.
db::DbResult<void> begin_write(db::Executor& conn);
db::DbResult<void> commit(db::Executor& conn);
void roll_back(db::Executor& conn);

}  // namespace korvanta::backup

namespace korvanta {
template <>
inline constexpr auto db::row_schema<backup::SchemaObject> =
    db::row(db::req(&backup::SchemaObject::type, "type"),
            db::req(&backup::SchemaObject::name, "name"),
            db::req(&backup::SchemaObject::sql, "sql"));
}  // namespace korvanta
