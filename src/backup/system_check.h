#pragma once
// Whether a database file is one of this system. A backup is outside input: before any route
// reads one (preview, restore as a scenario) or puts it in place for the next start, it must be
// a database that our schema scripts made, so that nothing of its own (a trigger, a view, a
// table that is something else under our name) runs in the server later.

#include <string>
#include <string_view>

#include "backup/backup_reader.h"
#include "core/error.h"

namespace korvanta::backup {

inline constexpr std::string_view kForeignBackupText = "Dit bestand is geen backup van dit systeem";

// The checks, in order, all within the budget:
// - the file is a sound SQLite database (check_database_file);
// - every object of its schema is one that our schema scripts make or once made, of the same
//   type; SQLite's own (sqlite_ …) tables and the indexes it makes for constraints excepted;
// - its triggers and views have, byte for byte, the SQL that our scripts gave them;
// - its tables are tables of ours: every column, foreign key and table kind is one that some
//   version of that table had (so an older backup that lacks later columns passes), and the
//   tables that every version of the schema has are there;
// - indexes are compared by name;
// - our schema scripts run over a copy of it without a failed statement, after which every
//   table has exactly the columns of today's schema (what the scripts do not add was not
//   missing).
// Refusals: Validation kForeignBackupText; kNotABackupText for a file that is no sound SQLite
// database; the budget's. Internal when the copy cannot be made.
core::Status check_system_database(const std::string& path, const ReadBudget& budget);

}  // namespace korvanta::backup
