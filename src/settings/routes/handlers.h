#pragma once
// The handlers of the settings router beyond the key-value operations, each in its own file.

#include "http/http.h"
#include "routes/route.h"
#include "settings/query_records.h"
#include "settings/secret_settings.h"
#include "settings/settings_records.h"

namespace korvanta::settings {

// The backup routes (backups.cpp).
// A whole database may be uploaded for a restore; every other route keeps the 2 MiB limit.
inline constexpr std::size_t kRestoreUploadLimit = std::size_t{512} << 20;
core::Result<http::Response> backup_now(const routes::Call& call);
core::Result<http::Response> list_backups(const routes::Call& call);
core::Result<http::Response> download_backup(const routes::Call& call, const BackupFilenameQuery& q);
core::Result<http::Response> restore_backup(const routes::Call& call);
core::Result<http::Response> delete_backup(const routes::Call& call, const routes::None&,
                                           const BackupFileBody& body);
core::Result<http::Response> restore_from_list(const routes::Call& call, const routes::None&,
                                               const BackupFileBody& body);
core::Result<http::Response> preview_backup(const routes::Call& call, const routes::None&,
                                            const BackupFileBody& body);
core::Result<http::Response> restore_as_scenario(const routes::Call& call, const routes::None&,
                                                 const RestoreAsScenarioBody& body);

core::Result<http::Response> restart_app(const routes::Call& call);
core::Result<http::Response> version(const routes::Call& call);
core::Result<http::Response> version_check(const routes::Call& call);
core::Result<http::Response> country_profile(const routes::Call& call, const SettingKeyQuery& q);

// The check-failed answer of the update check.
http::Response failed_check_answer(std::string_view current, std::string_view url,
                                   std::string_view reason);

}  // namespace korvanta::settings
