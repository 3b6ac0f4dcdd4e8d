// GET /settings/backup/download: a backup file of the backup directory, or without a name a
// snapshot of the live database; encrypted on the way out when a backup password is set and
// the bytes are not a container already.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "backup/backup_crypto.h"
#include "backup/handlers.h"
#include "backup/repository.h"
#include "core/date.h"
#include "backup/backup_directory.h"

namespace korvanta::backup {

namespace {

namespace fs = std::filesystem;

std::string content_disposition(std::string name) {
  std::erase(name, '"');
  const std::string header = "attachment; filename=\"" + name + "\"";
  for (unsigned char c : header)
    if ((c <= 8) || (c >= 10 && c <= 31) || c == 127) return "attachment";
  return header;
}

}  // namespace

core::Result<http::Response> download_backup(const routes::Call& call,
                                             const BackupFilenameQuery& q) {
  // The bytes to send, as an open file that nobody else can see once it is unlinked.
  int fd = -1;
  std::string name;
  struct CloseFd {
    int& fd;
    ~CloseFd() {
      if (fd >= 0) ::close(fd);
    }
  } close_fd{fd};

  if (q.filename) {
    // Only backup files of the backup directory (no colon either), never through a link out
    // of it.
    const auto refused = [] {
      return core::fail(core::DomainError::validation("Ongeldige bestandsnaam"));
    };
    if (q.filename->find(':') != std::string::npos) return refused();
    auto path = check_backup_filename(call.state.pool, *q.filename);
    if (!path) {
      if (const auto* v = path.error().get_if<core::DomainError::Validation>())
        return v->text == kNotInDirectoryText ? core::fail(std::move(path.error())) : refused();
      const std::string joined =
          (fs::path(create_backup_directory(call.state.pool)) / *q.filename).string();
      return core::fail(core::DomainError::not_found("Backup file", joined + ": " +
                                                     std::strerror(ENOENT)));
    }
    fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
      return core::fail(core::DomainError::not_found("Backup file", *path + ": " + errno_text()));
    name = *q.filename;
  } else {
    const std::string stamp = core::format_local(core::now(), "%Y%m%d_%H%M%S");
    auto snapshot = TempFile::create(temp_directory(), "korvanta_snapshot_" + stamp + "_", ".db");
    if (!snapshot)
      return core::fail(core::DomainError::storage("snapshot failed: " + snapshot.error().text()));
    if (auto done = snapshot_into(call.state.pool, snapshot->path()); !done)
      return core::fail(db_failure("snapshot failed: ", done.error()));
    fd = ::open(snapshot->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return core::fail(core::DomainError::storage("read snapshot: " + errno_text()));
    // The snapshot file goes when `snapshot` is dropped; the descriptor keeps its bytes.
    name = "korvanta_live_" + core::format_local(core::now(), "%Y-%m-%d_%H-%M-%S") + ".db";
  }

  char head[8] = {};
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  const bool container = got == 8 && crypto::is_container(std::string_view(head, 8));
  auto password = stored_backup_password(call);
  if (!password)
    return core::fail(core::DomainError::storage("backup encrypt: backup password cannot be read"));
  if (!password->empty() && !container) {
    auto out = TempFile::create(temp_directory(), "korvanta_download_", ".enc");
    if (!out)
      return core::fail(core::DomainError::storage("backup encrypt: " + out.error().text()));
    auto done = crypto::encrypt_stream(fd, out->fd(), *password);
    if (!done) {
      const auto& e = done.error();
      return core::fail(core::DomainError::storage(
          "backup encrypt: " +
          (e.where == crypto::StreamError::Where::Crypto ? e.crypto.display() : e.text)));
    }
    ::close(fd);
    fd = ::open(out->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return core::fail(core::DomainError::storage("backup encrypt: " + errno_text()));
    name += ".enc";
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0)
    return core::fail(core::DomainError::storage("read snapshot: " + errno_text()));
  http::Response res(200);
  res.set_file_body(
      std::make_shared<const http::FileBody>(fd, static_cast<std::uint64_t>(st.st_size)));
  fd = -1;  // the body owns it now
  res.set_header("Content-Type", "application/octet-stream");
  res.set_header("Content-Disposition", content_disposition(name));
  return res;
}

}  // namespace korvanta::backup
