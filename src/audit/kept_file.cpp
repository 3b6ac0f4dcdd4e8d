#include "audit/kept_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <spdlog/spdlog.h>

#include "audit/entry_record.h"
#include "core/date.h"
#include "core/log.h"

namespace korvanta::audit {

namespace {

namespace fs = std::filesystem;

auto log() { return core::logger("korvanta::audit"); }

// Appends come from the audit worker; the lock keeps two writers' lines whole all the same.
std::mutex file_mutex;

std::string error_text() { return std::strerror(errno); }

// Makes a change of the file's name durable in its directory.
void sync_directory(const fs::path& file) {
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes every byte; false with errno set on a failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What the file may be: a regular file of this process's user. Otherwise what it is instead.
std::optional<std::string> not_ours(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (!S_ISREG(st.st_mode)) return "no regular file";
  if (st.st_uid != ::geteuid()) return "another user's file";
  return std::nullopt;
}

// The name is renamed, not what it may point to; an earlier set-aside file is never replaced.
core::Result<std::string> set_aside(const std::string& path, const std::string& kind) {
  const std::string aside = path + std::string(kSetAsideSuffix) +
                            core::format_utc(core::now(), "%Y%m%dT%H%M%S");
  int done = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
  if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: the same, with the check just before.
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0)
      errno = EEXIST;
    else
      done = ::rename(path.c_str(), aside.c_str());
  }
  if (done != 0)
    return std::unexpected(core::DomainError::storage(
        path + " is " + kind + ", not a regular file of this server's own, and cannot be set "
        "aside as " + aside + ": " + error_text()));
  sync_directory(path);
  return aside;
}

}  // namespace

std::string kept_rows_path(const db::Pool& pool) {
  if (pool.path().empty() || pool.path() == ":memory:") return {};
  return pool.path() + std::string(kKeptRowsSuffix);
}

bool keep_for_next_start(const db::Pool& pool, std::span<const TimedEntry> rows) {
  if (rows.empty()) return true;
  const std::string path = kept_rows_path(pool);
  if (path.empty()) {
    log()->error("{} audit rows cannot be kept for the next start: the database is in memory",
                 rows.size());
    return false;
  }
  std::string lines;
  for (const TimedEntry& r : rows) {
    lines += kept_line(r);
    lines += '\n';
  }
  std::lock_guard guard(file_mutex);
  struct stat st {};
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  // No link is followed, and a FIFO does not hold the stop up waiting for a reader.
  const int fd = ::open(path.c_str(),
                        O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                            O_NOCTTY,
                        0600);
  if (fd < 0) {
    log()->error("{} audit rows cannot be kept for the next start in {}: {}", rows.size(), path,
                 error_text());
    return false;
  }
  struct stat before {};
  std::string why;
  if (::fstat(fd, &before) != 0) {
    why = error_text();
  } else if (auto other = not_ours(before)) {
    why = "it is " + *other + ", not a regular file of this server's own";
  } else if ((before.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    why = error_text();
  } else {
    // A line a kill cut short is ended here: only that line is given up at the next start, not
    // the first row appended after it as well.
    char last = '\n';
    if (before.st_size > 0 && ::pread(fd, &last, 1, before.st_size - 1) != 1) {
      why = error_text();
    } else {
      if (last != '\n') lines.insert(lines.begin(), '\n');
      if (!write_all(fd, lines) || ::fsync(fd) != 0) {
        why = error_text();
        // A line cut short would spoil the next row appended after it.
        if (::ftruncate(fd, before.st_size) == 0) ::fsync(fd);
      }
    }
  }
  ::close(fd);
  if (!why.empty()) {
    log()->error("{} audit rows cannot be kept for the next start in {}: {}", rows.size(), path,
                 why);
    return false;
  }
  if (!existed) sync_directory(path);
  return true;
}

core::Result<KeptFile> take_kept_file(const std::string& path) {
  KeptFile file;
  const auto cannot_read = [&path](const std::string& why) {
    return std::unexpected(core::DomainError::storage(
        "the audit rows kept at the last stop cannot be read from " + path + ": " + why));
  };
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return file;
    return cannot_read(error_text());
  }
  const auto aside = [&](std::string kind) -> core::Result<KeptFile> {
    KORVANTA_TRY(as, set_aside(path, kind));
    file.set_aside_kind = std::move(kind);
    file.set_aside_as = std::move(as);
    return file;
  };
  // Judged by its name first: a link, a FIFO or a device is never opened.
  if (auto other = not_ours(named)) return aside(*other);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return file;
    if (errno == ELOOP) return aside("a link");  // put there since the look at its name
    return cannot_read(error_text());
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const std::string why = error_text();
    ::close(fd);
    return cannot_read(why);
  }
  if (auto other = not_ours(opened); other || opened.st_ino != named.st_ino ||
                                     opened.st_dev != named.st_dev) {
    ::close(fd);
    return aside(other.value_or("another file than the one first seen there"));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = error_text();
      ::close(fd);
      return cannot_read(why);
    }
    if (n == 0) break;
    file.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  file.found = true;
  return file;
}

core::Status remove_kept_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(core::DomainError::storage(
        "the audit rows kept at the last stop were written, but " + path +
        " cannot be removed: " + error_text()));
  sync_directory(path);
  return {};
}

}  // namespace korvanta::audit
