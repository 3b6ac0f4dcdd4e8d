#pragma once
// The request records of the settings routes (/api/v1/settings): one setting, the backup files
// and the test mail. Every body is read within the common 2 MiB JSON limit.

#include <optional>
#include <string>

#include "json/record.h"

namespace korvanta::settings {

// POST /settings.
struct SaveSettingBody {
  std::optional<std::string> company_id;
  std::string key;
  std::string value;  // settings values are texts
  std::optional<std::string> description;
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

// POST /settings/send-test-email.
struct TestEmailBody {
  // Recipient of the test mail: the handler sends only to a valid address without CR or LF.
  std::optional<std::string> to;
};

}  // namespace korvanta::settings

namespace korvanta {

template <>
inline constexpr auto json::schema<settings::SaveSettingBody> =
    json::record("SaveSettingBody", json::opt(&settings::SaveSettingBody::company_id, "company_id"),
                 json::req(&settings::SaveSettingBody::key, "key"),
                 json::req(&settings::SaveSettingBody::value, "value"),
                 json::opt(&settings::SaveSettingBody::description, "description"));
template <>
inline constexpr auto json::schema<settings::BackupFileBody> =
    json::record("BackupFileBody", json::req(&settings::BackupFileBody::filename, "filename"),
                 json::opt_tail(&settings::BackupFileBody::password, "password"));
template <>
inline constexpr auto json::schema<settings::RestoreAsScenarioBody> = json::record(
    "RestoreAsScenarioBody", json::req(&settings::RestoreAsScenarioBody::filename, "filename"),
    json::opt_tail(&settings::RestoreAsScenarioBody::password, "password"),
    json::def(&settings::RestoreAsScenarioBody::source_company_id, "source_company_id", "default"));
template <>
inline constexpr auto json::schema<settings::TestEmailBody> =
    json::record("TestEmailBody", json::opt(&settings::TestEmailBody::to, "to"));

}  // namespace korvanta
