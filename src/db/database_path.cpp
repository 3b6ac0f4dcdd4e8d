#include "db/database_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/text.h"
#include "db/pool.h"

namespace korvanta::db {

namespace fs = std::filesystem;

std::string database_url() {
  // A value that is not valid UTF-8 counts as unset.
  const char* v = std::getenv("DATABASE_URL");
  return v && core::is_valid_utf8(v) ? std::string(v) : std::string("sqlite:./data/korvanta.db");
}

std::string database_path() {
  const std::string url = database_url();
  if (auto path = db::database_path_from_url(url)) return *path;
  constexpr std::string_view prefix = "sqlite:";
  return url.starts_with(prefix) ? url.substr(prefix.size()) : url;
}

std::string absolute_file(const std::string& path) {
  if (path.empty() || path == ":memory:") return path;
  std::error_code ec;
  const fs::path whole = fs::absolute(path, ec);
  if (ec) return path;  // no working directory to resolve against: the name as it stands
  // Only the "." segments go: a ".." after a link is the link target's parent, which a
  // lexical reduction would get wrong.
  fs::path out;
  for (const auto& part : whole)
    if (part != ".") out /= part;
  return out.string();
}

std::string absolute_database_url(const std::string& url) {
  auto path = database_path_from_url(url);
  if (!path || *path == ":memory:" || fs::path(*path).is_absolute()) return url;
  // The file's name in the URL is the part before '?' once the prefixes are gone; it is
  // replaced whole, its characters that the reading treats apart written as escapes.
  std::string_view rest = url;
  while (rest.starts_with("sqlite://")) rest.remove_prefix(9);
  while (rest.starts_with("sqlite:")) rest.remove_prefix(7);
  const auto query = rest.find('?');
  std::string encoded;
  for (const char c : absolute_file(*path)) {
    if (c == '%') encoded += "%25";
    else if (c == '?') encoded += "%3F";
    else encoded += c;
  }
  const std::string options(query == std::string_view::npos ? "" : rest.substr(query));
  return "sqlite:" + encoded + options;
}

std::string lock_file_of(const std::string& database_file) { return database_file + ".lock"; }

namespace {

// The files whose lock this process holds, by device and inode: a second descriptor of the
// same file would meet this process's own lock.
struct HeldFile {
  dev_t device;
  ino_t inode;
};
std::mutex held_mutex;
std::vector<HeldFile> held_files;

bool holds(const struct stat& st) {
  for (const auto& h : held_files)
    if (h.device == st.st_dev && h.inode == st.st_ino) return true;
  return false;
}

}  // namespace

FileLockOutcome lock_database_file(const std::string& file) {
  const std::lock_guard guard(held_mutex);
  struct stat st{};
  if (::stat(file.c_str(), &st) == 0 && holds(st)) return {FileLock::held};
  // Read-only and non-blocking: a lock needs no write access, and the opening of a FIFO at the
  // name must not wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT ? FileLock::no_file : FileLock::not_a_file, errno};
  // From here on a descriptor of a regular file stays open, whatever the outcome (see the
  // header).
  if (::fstat(fd, &st) != 0) return {FileLock::refused, errno};
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);  // no database: SQLite holds no lock on it
    return {FileLock::not_a_file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  }
  if (holds(st)) return {FileLock::held};  // replaced by a file already held since the look
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return {errno == EWOULDBLOCK ? FileLock::in_use : FileLock::refused, errno};
  }
  held_files.push_back({st.st_dev, st.st_ino});
  return {FileLock::held};
}

}  // namespace korvanta::db
