/*
 * Serves the backup routes and holds the helpers the restore and preview handlers build on. A
 * request to read a listed backup takes the read turn in one_read, then its handler opens the file
 * with open_backup and unpacks it through unpack_into, which asks password_in_force for a pass
 * phrase. Listing, deleting and backing up now are answered here without that turn. Failures
 * travel back as core::DomainError values, most of them storage errors whose prefix names the step
 * that failed.
 */
#include "backup/routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <spdlog/spdlog.h>

#include "backup/backup_writer.h"
#include "backup/handlers.h"
#include "backup/read_turn.h"
#include "core/date.h"
#include "core/log.h"
#include "core/text.h"
#include "state/app_state.h"
#include "routes/form_route.h"
#include "backup/backup_directory.h"

namespace korvanta::backup {

namespace fs = std::filesystem;
using routes::Call;

namespace {

// The logger is looked up on the first call and kept for the life of the process.
std::shared_ptr<spdlog::logger> backups_log() {
  static auto l = core::logger("korvanta_api::routes::settings");
  return l;
}

// A route that reads a backup takes the one turn for it first, and is answered 409 at once
// while another read holds it.
template <class T, class B>
auto one_read(core::Result<T> (*handler)(const Call&, const routes::None&, const B&)) {
  return [handler](const Call& call, const routes::None& q,
                   const B& body) -> core::Result<http::Response> {
    // The turn is a local of the lambda, so it lasts through the handler and the writing of its
    // answer, and also covers an early return from KORVANTA_TRY.
    auto turn = try_read_turn();
    if (!turn) return busy_answer();
    KORVANTA_TRY(answer, handler(call, q, body));
    return http::Response::json(200, json::to_text(answer));
  };
}

}  // namespace

// --- what the handlers share ---------------------------------------------------------------

master_key::Key master_key(const Call& call) { return state::master_key_of(call.state); }

// Keeps the database's error code beside the text, so callers can still tell one failure from
// another after the words are prefixed.
core::DomainError db_failure(std::string_view words, const db::DbError& e) {
  return core::DomainError::storage(std::string(words) + e.text(), e.code);
}

core::Result<std::string> stored_backup_password(const Call& call) {
  return master_key::get_secret_setting(call.state.pool, master_key(call), "default",
                                      "backup_encryption_password", "");
}

// The result holds `call` by reference and must not outlive the request; `given` is copied. The
// stored password is read only when the function is called, so a reader that never asks for one
// causes no settings lookup.
std::function<core::Result<std::string>()> password_in_force(
    const Call& call, const std::optional<std::string>& given) {
  return [&call, given]() -> core::Result<std::string> {
    // An empty password counts as none given: "" falls back to the stored one, "pw" is used as it
    // is.
    if (given && !given->empty()) return *given;
    auto stored = stored_backup_password(call);
    if (!stored) return core::fail(core::DomainError::storage("backup password cannot be read"));
    return *stored;
  };
}

OpenedBackup::~OpenedBackup() {
  if (fd >= 0) ::close(fd);
}

// `out` owns the descriptor as soon as it is set, so the error returns below need no close: the
// destructor does it.
core::Status open_backup(const std::string& path, OpenedBackup& out) {
  // Never through a link put in the file's place after its name was checked.
  out.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st{};
  // Type and size are taken from the open descriptor, not the path, so they describe the very file
  // that will be read.
  if (out.fd < 0 || ::fstat(out.fd, &st) != 0)
    return core::fail(core::DomainError::storage("read backup: " + errno_text()));
  // A directory can also be opened read-only, so a successful open does not yet prove a file.
  if (!S_ISREG(st.st_mode))
    return core::fail(core::DomainError::storage("read backup: not a regular file"));
  out.size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

core::Result<std::uint64_t> unpack_into(int in_fd, std::uint64_t size, TempFile& target,
                                        const std::function<core::Result<std::string>()>& password,
                                        std::string_view read_prefix,
                                        std::string_view write_prefix) {
  auto done = unpack_backup(in_fd, size, target.fd(), password);
  if (done) return *done;
  auto& e = done.error();
  // A refusal passes through unchanged with its own error kind; read and write failures become
  // storage errors, each with the caller's prefix for that side.
  switch (e.where) {
    case UnpackError::Where::Refused: return core::fail(std::move(*e.refusal));
    case UnpackError::Where::Read:
      return core::fail(core::DomainError::storage(std::string(read_prefix) + e.text));
    case UnpackError::Where::Write: break;
  }
  return core::fail(core::DomainError::storage(std::string(write_prefix) + e.text));
}

// --- list, delete ------------------------------------------------------------------------

core::Result<BackupList> list_backups(const Call& call) {
  BackupList list{create_backup_directory(call.state.pool), {}};
  std::error_code ec;
  // A directory that is absent or cannot be examined gives an empty list, while one that exists
  // but cannot be opened is an error.
  if (!fs::exists(list.backup_dir, ec) || ec) return list;
  fs::directory_iterator it(list.backup_dir, ec);
  if (ec) return core::fail(core::DomainError::storage("read_dir failed: " + ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failure partway ends the walk, and the entries found so far are still returned.
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!core::is_valid_utf8(name) || !is_backup_file_name(name)) continue;
    const std::string path = (fs::path(list.backup_dir) / name).string();
    // A link is never listed, wherever it points: only the directory's own files are backups.
    struct stat st{};
    // A file deleted since the directory was read fails lstat and is passed over.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string modified;
    // A time before 1970 leaves `modified` empty.
    if (st.st_mtim.tv_sec >= 0)
      modified = core::rfc3339_utc(std::chrono::system_clock::time_point(
          std::chrono::seconds(st.st_mtim.tv_sec)));  // whole seconds in the list
    list.items.push_back({name, path, static_cast<std::uint64_t>(st.st_size), modified});
  }
  // Descending by file name, not by modification time.
  std::sort(list.items.begin(), list.items.end(),
            [](const auto& a, const auto& b) { return a.filename > b.filename; });
  return list;
}

core::Result<DeletedAnswer> delete_backup(const Call& call, const routes::None&,
                                          const BackupFileBody& body) {
  KORVANTA_TRY(path, check_backup_filename(call.state.pool, body.filename));
  // unlink removes the name itself and follows no link; a reader that already has the file open
  // keeps its data until it closes it.
  if (::unlink(path.c_str()) != 0)
    return core::fail(core::DomainError::storage("delete failed: " + errno_text()));
  return DeletedAnswer{"deleted", body.filename};
}

// --- backup now ----------------------------------------------------------------------------

core::Result<BackupNowAnswer> backup_now(const Call& call) {
  auto run = write_backup_file(call.state.pool, master_key(call));
  // A failed run returns from this block, so neither the log line nor the statistics below report
  // it as a success.
  if (!run) {
    const auto& e = run.error();
    std::string text;
    switch (e.stage) {
      case Stage::CreateDirectory: text = "Failed to create backup directory: "; break;
      case Stage::Copy: text = "Backup failed: "; break;
      case Stage::ReadDatabase: text = "Read DB failed: "; break;
      case Stage::Encrypt: text = "Encrypt failed: "; break;
      case Stage::WriteEncrypted: text = "Write failed: "; break;
    }
    return core::fail(core::DomainError::storage(text + e.text));
  }
  backups_log()->info("Manual backup created: {}", run->file.path);
  const auto ms = static_cast<std::uint64_t>(run->duration.count());
  record_backup_stats(call.state.pool, run->file.bytes, ms, true, run->file.encrypted);
  return BackupNowAnswer{"ok", run->file.path, run->file.bytes, run->file.encrypted, ms};
}

// --- the tables ----------------------------------------------------------------------------

http::Router routes(const state::AppState& state) {
  const auto admin = routes::installation_key("admin.settings");
  constexpr routes::RouteSettings kNoCompany{.company_guard = false};

  // The /restore handler takes the read turn itself, as it is not wrapped in one_read. The wrapped
  // handlers return a plain http::Response, so routes::answering names the record each one answers
  // with.
  return routes::table(state, {
      routes::get("/list", admin, list_backups, kNoCompany),
      routes::get<BackupFilenameQuery>("/download", admin, download_backup, kNoCompany),
      routes::form_route(routes::post("/restore", admin, restore_backup,
                                      {.company_guard = false,
                                       .body_limit = kRestoreUploadLimit,
                                       .spool_body = true})),
      routes::post<routes::None, BackupFileBody>("/delete", admin, delete_backup, kNoCompany),
      routes::answering<PendingRestoreAnswer>(routes::post<routes::None, BackupFileBody>(
          "/restore-from-list", admin, one_read(restore_from_list), kNoCompany)),
      routes::answering<PreviewAnswer>(routes::post<routes::None, BackupFileBody>(
          "/preview", admin, one_read(preview_backup), kNoCompany)),
      routes::answering<ScenarioRestoreAnswer>(routes::post<routes::None, RestoreAsScenarioBody>(
          "/restore-as-scenario", admin, one_read(restore_as_scenario), kNoCompany)),
  });
}

http::Router backup_now_routes(const state::AppState& state) {
  return routes::table(state, {
      routes::post("/", routes::installation_key("admin.settings"), backup_now,
                   {.company_guard = false}),
  });
}

}  // namespace korvanta::backup
