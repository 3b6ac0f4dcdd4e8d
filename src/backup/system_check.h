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
//   type and with, byte for byte, the SQL a script gave it (which decides a table's columns,
//   keys and kind), so an older backup that lacks later tables and columns passes; and the
//   tables that every version of the schema has are there;
// - under SQLite's own names ("sqlite_…") only what SQLite itself makes for our schema: its
//   tables sqlite_sequence, sqlite_stat1 and sqlite_stat4 with the SQL it gives them, and the
//   indexes of our tables' constraints ("sqlite_autoindex_<table>_<n>", which have no SQL);
// - our schema scripts run over a copy of it without a failed statement, after which every
//   table has exactly the columns of today's schema (what the scripts do not add was not
//   missing).
// Each refusal logs its reason and the object it names.
// Refusals: Validation kForeignBackupText; kNotABackupText for a file that is no sound SQLite
// database; the budget's. Internal when the copy cannot be made.
core::Status check_system_database(const std::string& path, const ReadBudget& budget);

}  // namespace korvanta::backup
