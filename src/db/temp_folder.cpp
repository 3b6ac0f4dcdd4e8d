#include "db/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sqlite3.h>

#include "db/database_path.h"

namespace korvanta::db {

namespace fs = std::filesystem;

namespace {

std::mutex folder_mutex;
fs::path named_folder;  // under folder_mutex; empty until start-up names one

core::DomainError folder_fault(const fs::path& folder, std::string_view why) {
  return core::DomainError::storage("The temporary folder " + folder.string() + " " +
                                    std::string(why));
}

}  // namespace

fs::path temp_folder() {
  {
    std::lock_guard lock(folder_mutex);
    if (!named_folder.empty()) return named_folder;
  }
  std::error_code ec;
  auto system = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : system;
}

int open_unnamed_temp_file() {
  const std::string dir = temp_folder().string();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = dir + "/korvanta-spill-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  return fd;
}

core::Status use_temp_folder_of(const std::string& database_file) {
  if (database_file.empty() || database_file == ":memory:") return {};
  // Absolute: the programs the server starts run in folders of their own and get paths in it.
  const fs::path folder = absolute_file(database_file + "-tmp");
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return core::fail(folder_fault(folder, std::string("cannot be made: ") + std::strerror(errno)));
  // lstat: a link put in its place would send the books' copies elsewhere.
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0)
    return core::fail(folder_fault(folder, std::string("cannot be read: ") + std::strerror(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return core::fail(folder_fault(folder, "is no folder of this server's own"));
  if (::chmod(folder.c_str(), 0700) != 0)
    return core::fail(folder_fault(folder, std::string("cannot be made private: ") +
                                               std::strerror(errno)));
  // Nothing in it belongs to a running request yet: whatever is there, a stopped or killed
  // process left.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    fs::remove_all(entry.path(), ec);
    if (ec) return core::fail(folder_fault(folder, "cannot be emptied: " + ec.message()));
  }
  if (ec) return core::fail(folder_fault(folder, "cannot be emptied: " + ec.message()));
  std::lock_guard lock(folder_mutex);
  named_folder = folder;
  return {};
}

void hand_temp_folder_to_sqlite() {
  std::lock_guard lock(folder_mutex);
  if (named_folder.empty()) return;
  // SQLite reads this without a lock whenever it makes a file: set once, before any
  // connection exists, and never changed (the memory is SQLite's own, as it asks).
  sqlite3_temp_directory = sqlite3_mprintf("%s", named_folder.c_str());
}

}  // namespace korvanta::db
