#pragma once
// Where backups live and which files count as backups. A backup file name begins with
// "korvanta_" and ends in ".db" (a plain copy) or ".db.enc" (an encrypted container); the
// directory is the setting backup_path of company default, else "backups" beside the
// database file.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::backup {

// At least 9 bytes, "korvanta_" first, ".db" or ".db.enc" last (case-sensitive).
bool is_backup_file_name(std::string_view name);

// The backup directory of the database the pool opened: backup_path of company default when
// not empty (as stored), else "backups" in the database file's directory ("." when it has
// none). Resolves only; creates nothing.
std::string create_backup_directory(const db::Pool& pool);

// Removes what a backup run that did not finish (a killed process) left in the backup
// directory: its temporary files (".backup-…tmp", named so that no listing or pruning takes
// them for backups), which sit there so that the finished file is renamed into place. At
// start, before any backup runs; a file that cannot be removed is logged and left.
void remove_unfinished_backups(const db::Pool& pool);

// The directory that holds the live database file ("." for a bare file name): restores put
// pending_restore.db there.
std::string database_directory(const db::Pool& pool);

// What the backup routes answer for a name whose entry in the backup directory is no regular
// file of its own (a link, to anywhere, or a directory): it is no backup of the directory.
inline constexpr std::string_view kNotInDirectoryText =
    "Dit is geen backup-bestand van de backup-map";

// The path of an existing backup file of the backup directory named by a client. Refused with
// Validation "error.backup.invalid_filename": a slash, a backslash, "..", a NUL, or a name that
// is not a backup file name. NotFound ("Backup", name) when there is none. An entry of that
// name that is not itself a regular file (a link is never followed) is refused with Validation
// kNotInDirectoryText.
core::Result<std::string> check_backup_filename(const db::Pool& pool, std::string_view name);

// backup_keep_count: ASCII digits with one optional leading '+', fitting 64 bits; else 7.
std::uint64_t parse_keep_count(std::string_view text);

}  // namespace korvanta::backup
