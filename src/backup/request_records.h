#pragma once
// The request records of the backup routes (/api/v1/settings/backup/...). Every body but the
// restore upload is read within the common 2 MiB JSON limit.

#include <optional>
#include <string>

#include "json/record.h"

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

}  // namespace korvanta
