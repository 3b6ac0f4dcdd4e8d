// The whole restores: a backup of the list or an upload is unpacked (a container decrypted)
// and put beside the live database as pending_restore.db, which the next start activates.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "backup/backup_crypto.h"
#include "backup/handlers.h"
#include "http/multipart.h"
#include "backup/backup_directory.h"
#include "backup/read_turn.h"
#include "backup/system_check.h"

namespace korvanta::backup {

namespace {

namespace fs = std::filesystem;
using routes::Call;

constexpr std::string_view kInstruction =
    "Sluit de applicatie en start opnieuw. Bij opstart wordt de backup geactiveerd.";
constexpr std::string_view kWriteFailed = "kon pending_restore niet schrijven: ";

core::DomainError write_failed(const std::string& text) {
  return core::DomainError::storage(std::string(kWriteFailed) + text);
}

// Renames a checked plain database, written under a temporary name beside the live database,
// to pending_restore.db; only a whole and sound file ever gets that name, so that a refused or
// broken restore never touches an earlier pending file and the next start never activates half
// a file.
core::Result<PendingRestoreAnswer> put_pending(const Call& call, TempFile& temp,
                                               std::uint64_t bytes, const std::string& filename) {
  char head[16] = {};
  if (::pread(temp.fd(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      std::memcmp(head, "SQLite format 3\0", 16) != 0)
    return core::fail(core::DomainError::validation(std::string(kNotABackupText)));
  if (::fsync(temp.fd()) != 0) return core::fail(write_failed(errno_text()));
  temp.close();
  // The next start runs whatever the file holds: only a database of this system is put there.
  KORVANTA_CHECK(check_system_database(temp.path(), ReadBudget()));
  const std::string pending =
      (fs::path(database_directory(call.state.pool)) / "pending_restore.db").string();
  if (::rename(temp.path().c_str(), pending.c_str()) != 0)
    return core::fail(write_failed(errno_text()));
  temp.keep();
  return PendingRestoreAnswer{"pending", filename, bytes, pending, std::string(kInstruction)};
}

// Unpacks (decrypting a container) into a temporary file, then puts it in place.
core::Result<PendingRestoreAnswer> restore_into_pending(
    const Call& call, int in_fd, std::uint64_t size, const std::string& filename,
    const std::function<core::Result<std::string>()>& password, std::string_view read_prefix) {
  // In the server's own temporary folder, beside the database: on its file system, so that
  // the rename into place cannot fail for that.
  const std::string directory = temp_directory();
  KORVANTA_CHECK(check_room_for_read(size, directory));
  auto temp = TempFile::create(directory, ".pending_restore-", ".tmp");
  if (!temp) return core::fail(write_failed(temp.error().text()));
  KORVANTA_TRY(bytes, unpack_into(in_fd, size, *temp, password, read_prefix, kWriteFailed));
  return put_pending(call, *temp, bytes, filename);
}

}  // namespace

core::Result<PendingRestoreAnswer> restore_from_list(const Call& call, const routes::None&,
                                                     const BackupFileBody& body) {
  KORVANTA_TRY(path, check_backup_filename(call.state.pool, body.filename));
  OpenedBackup file;
  KORVANTA_CHECK(open_backup(path, file));
  return restore_into_pending(call, file.fd, file.size, body.filename,
                              password_in_force(call, body.password), "read backup: ");
}

core::Result<http::Response> restore_backup(const Call& call) {
  auto turn = try_read_turn();
  if (!turn) return busy_answer();
  auto form = http::MultipartReader::open(call.request);
  if (!form) return std::move(form.error());
  // The file parts go, one after another, into a temporary file; the data are
  // examined only once every part is read, so the password may come before or after the file.
  const std::string directory = temp_directory();
  if (auto body = call.request.body())
    KORVANTA_CHECK(check_room_for_read(body->size(), directory));
  auto spool = TempFile::create(directory, ".pending_restore-", ".tmp");
  if (!spool) return core::fail(write_failed(spool.error().text()));
  std::optional<std::string> password;
  std::string filename;
  std::uint64_t size = 0;
  auto take = [&](http::FormPart& part) -> core::Result<http::FormStep> {
    if (part.field.name == "password") {
      if (!part.data.empty()) password = std::string(part.data);
      return http::FormStep::Next;
    }
    filename = part.field.file_name.value_or("");
    const std::string_view data = part.data;
    for (std::size_t off = 0; off < data.size();) {
      const ssize_t w = ::write(spool->fd(), data.data() + off, data.size() - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        return core::fail(write_failed(errno_text()));
      }
      off += static_cast<std::size_t>(w);
    }
    size += data.size();
    return http::FormStep::Next;
  };
  KORVANTA_CHECK(http::read_form(*form, take, [](std::string text) {
    return core::DomainError::import_error("Upload error: " + text);
  }));
  if (size == 0) return core::fail(core::DomainError::validation("Geen bestand ontvangen"));
  char head[8] = {};
  const bool plain = size >= 8 && ::pread(spool->fd(), head, sizeof head, 0) == 8 &&
                     !crypto::is_container(std::string_view(head, 8));
  // A plain upload: the spool itself is put in place.
  auto pending = plain ? put_pending(call, *spool, size, filename)
                       : restore_into_pending(call, spool->fd(), size, filename,
                                              password_in_force(call, password), "read: ");
  if (!pending) return core::fail(std::move(pending.error()));
  return http::Response::json(200, json::to_text(*pending));
}

}  // namespace korvanta::backup
