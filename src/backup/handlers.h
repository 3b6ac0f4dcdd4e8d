#pragma once
// The handlers of the backup routes, each group in its own file, and what they share.
// Installation-wide settings are those of company default.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backup/answers.h"
#include "backup/backup_reader.h"
#include "backup/request_records.h"
#include "db/pool.h"
#include "http/response.h"
#include "routes/route.h"
#include "master_key/secret_settings.h"

namespace korvanta::backup {

// A whole database may be uploaded for a restore; every other route keeps the 2 MiB limit.
inline constexpr std::size_t kRestoreUploadLimit = std::size_t{512} << 20;

core::Result<BackupNowAnswer> backup_now(const routes::Call& call);
core::Result<BackupList> list_backups(const routes::Call& call);
core::Result<DeletedAnswer> delete_backup(const routes::Call& call, const routes::None&,
                                          const BackupFileBody& body);
// download.cpp
core::Result<http::Response> download_backup(const routes::Call& call,
                                             const BackupFilenameQuery& q);
// restore.cpp
// The upload's own refusals answer as the form reader words them.
core::Result<http::Response> restore_backup(const routes::Call& call);
core::Result<PendingRestoreAnswer> restore_from_list(const routes::Call& call, const routes::None&,
                                                     const BackupFileBody& body);
// preview.cpp
core::Result<PreviewAnswer> preview_backup(const routes::Call& call, const routes::None&,
                                           const BackupFileBody& body);
// scenario_restore.cpp
core::Result<ScenarioRestoreAnswer> restore_as_scenario(
    const routes::Call& call, const routes::None&, const RestoreAsScenarioBody& body);

// --- shared by the handlers (routes.cpp) -------------------------------------------------

// The key the stored secrets are under.
master_key::Key master_key(const routes::Call& call);

// A refusal of the database under the route's words, keeping SQLite's code for the answer.
core::DomainError db_failure(std::string_view words, const db::DbError& e);

// The stored backup password of the installation.
core::Result<std::string> stored_backup_password(const routes::Call& call);

// The password in force for a container: the request's when given and not empty, else the
// stored backup password.
std::function<core::Result<std::string>()> password_in_force(
    const routes::Call& call, const std::optional<std::string>& given);

// A backup file of the backup directory opened for reading, with its size.
struct OpenedBackup {
  int fd = -1;
  std::uint64_t size = 0;
  OpenedBackup() = default;
  OpenedBackup(const OpenedBackup&) = delete;
  ~OpenedBackup();
};
core::Status open_backup(const std::string& path, OpenedBackup& out);

// Unpacks a backup into `target` and maps the failures to the route's answers.
core::Result<std::uint64_t> unpack_into(int in_fd, std::uint64_t size, TempFile& target,
                                        const std::function<core::Result<std::string>()>& password,
                                        std::string_view read_prefix,
                                        std::string_view write_prefix);

}  // namespace korvanta::backup
