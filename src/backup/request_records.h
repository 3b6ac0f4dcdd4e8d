#pragma once
// The request records of the backup routes (/api/v1/settings/backup/...). Every body but the
// restore upload is read within the common 2 MiB JSON limit.

#include <optional>
#include <string>

#include "json/record.h"
#include "routes/route_required.h"

namespace korvanta::backup {

// GET /settings/backup/download.
struct BackupFilenameQuery {
  std::optional<std::string> filename;
};

// POST /settings/backup/delete, /backup/preview and /backup/restore-from-list.
struct BackupFileBody {
  // Only a bare file name inside the backup directory: no separator, "..", NUL or symlink out.
  std::string filename;
  std::optional<std::string> password;  // pass phrase of an encrypted backup; never logged
};

// POST /settings/backup/restore-as-scenario.
struct RestoreAsScenarioBody {
  // Only a bare file name inside the backup directory: no separator, "..", NUL or symlink out.
  std::string filename;
  std::optional<std::string> password;
  std::string source_company_id;
};

}  // namespace korvanta::backup

namespace korvanta {

template <>
inline constexpr auto json::schema<backup::BackupFilenameQuery> = json::record(
    "BackupFilenameQuery", json::opt(&backup::BackupFilenameQuery::filename, "filename"));
template <>
inline constexpr auto json::schema<backup::BackupFileBody> =
    json::record("BackupFileBody", json::req(&backup::BackupFileBody::filename, "filename"),
                 json::opt_tail(&backup::BackupFileBody::password, "password"));
template <>
inline constexpr auto json::schema<backup::RestoreAsScenarioBody> = json::record(
    "RestoreAsScenarioBody", json::req(&backup::RestoreAsScenarioBody::filename, "filename"),
    json::opt_tail(&backup::RestoreAsScenarioBody::password, "password"),
    json::def(&backup::RestoreAsScenarioBody::source_company_id, "source_company_id", "default"));

// What the reading routes answer besides their records; the route reference prints these.
template <> inline constexpr std::string_view routes::record_note<backup::BackupFileBody> =
    "Preview and restore-from-list read one backup at a time, as do the restore as a scenario, "
    "the upload of `POST /api/v1/settings/backup/restore` and the scheduled backup: while another "
    "read runs they answer 409 `error.backup.busy` at once. Before the copy there must be room "
    "for the two copies a read makes (the unpacked file in the temporary directory, or beside "
    "the database for a restore, and the check's copy in the temporary directory) and 64 MiB "
    "more on each file system, else 400 `error.backup.insufficient_space` (`needed_mb`, "
    "`free_mb`).";
template <> inline constexpr std::string_view routes::record_note<backup::RestoreAsScenarioBody> =
    "One backup read at a time, and room for two copies of the file and 64 MiB in the temporary "
    "directory, as for `BackupFileBody`: 409 `error.backup.busy` while another read runs, 400 "
    "`error.backup.insufficient_space` when the room is short.";

}  // namespace korvanta
