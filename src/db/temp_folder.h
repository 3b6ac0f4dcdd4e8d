#pragma once
// Where the server keeps its temporary files: one folder of its database's own, beside the
// database file ("data/korvanta.db-tmp/", mode 0700), so that two servers on two databases never
// share one, no copy of the books sits in the system's shared temporary folder, and a start can
// remove whatever a killed process left there (an archive's spill folder, a snapshot of the
// whole database, an OCR work folder).

#include <filesystem>
#include <string>

#include "core/error.h"

namespace korvanta::db {

// The folder start-up named; until one is named (unit tests) the system's temporary folder.
std::filesystem::path temp_folder();

// A new empty file in the folder that has no name (it goes when its last descriptor closes),
// read and written by this process only: O_TMPFILE where the file system has it, else a named
// file removed at once. -1, errno set, when neither can be made.
int open_unnamed_temp_file();

// Names "<database file>-tmp" as the folder, made (0700) when missing and emptied otherwise;
// at start, before the server serves. A database without a file (":memory:") keeps the system's.
// An error when the folder cannot be made or emptied, or is no folder of its own (a link, a
// file): nothing is then named.
// The folder is made absolute against the working directory first.
core::Status use_temp_folder_of(const std::string& database_file);

// SQLite's own temporary files (statement journals, sorts and temporary tables that outgrow
// memory) go to the named folder too, rather than to TMPDIR or /var/tmp. Start-up only, once,
// before the process's first SQLite call: SQLite reads the setting unguarded. Nothing when no
// folder is named.
void hand_temp_folder_to_sqlite();

}  // namespace korvanta::db
