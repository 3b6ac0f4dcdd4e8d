/*
 * Admits one backup read at a time within this process through a flag under a mutex, and compares
 * free disk space with what the copies need. Both ways of taking the turn set the flag and return
 * a ReadTurn, whose destructor clears it and wakes a waiter. The space checks take no turn and
 * reserve nothing.
 */
#include "backup/read_turn.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "backup/backup_reader.h"
#include "http/response.h"

namespace korvanta::backup {

namespace {

struct Turn {
  std::mutex mutex;
  std::condition_variable freed;
  bool taken = false;  // under mutex
};

Turn& turn() {
  static Turn t;
  return t;
}

// Rounds up, so 1 byte counts as 1 MiB and 1 MiB plus 1 byte as 2.
std::uint64_t whole_mib(std::uint64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }

}  // namespace

ReadTurn::~ReadTurn() {
  // A moved-from ReadTurn no longer holds, so a move does not free the turn early.
  if (!held_) return;
  {
    std::lock_guard lock(turn().mutex);
    turn().taken = false;
  }
  turn().freed.notify_one();
}

std::optional<ReadTurn> try_read_turn() {
  std::lock_guard lock(turn().mutex);
  if (turn().taken) return std::nullopt;
  turn().taken = true;
  return ReadTurn();
}

std::optional<ReadTurn> wait_read_turn(std::chrono::milliseconds limit) {
  std::unique_lock lock(turn().mutex);
  // The predicate is checked again under the mutex, so a spurious wakeup, or a try_read_turn that
  // got in first, sends the thread back to waiting.
  if (!turn().freed.wait_for(lock, limit, [] { return !turn().taken; })) return std::nullopt;
  turn().taken = true;
  return ReadTurn();
}

http::Response busy_answer() {
  return http::Response::json(
      409, fmt::format(R"({{"error":"{}","error_key":"{}","error_params":{{}}}})", kBusyText,
                       kBusyKey));
}

core::Status check_free_space(std::span<const std::pair<std::string, std::uint64_t>> needs) {
  struct FileSystem {
    // Starting at the margin counts it once per file system: two 100 MiB copies on one device need
    // 264 MiB.
    std::uint64_t needed = kSpaceMargin, free = 0;
  };
  std::map<dev_t, FileSystem> systems;
  for (const auto& [directory, bytes] : needs) {
    struct stat st{};
    struct statvfs vfs{};
    if (::stat(directory.c_str(), &st) != 0 || ::statvfs(directory.c_str(), &vfs) != 0)
      return core::fail(core::DomainError::storage("free space: " + errno_text()));
    FileSystem& fs = systems[st.st_dev];
    fs.needed += bytes;
    fs.free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }
  for (const auto& [device, fs] : systems)
    if (fs.needed > fs.free)
      return core::fail(core::DomainError::validation(
          fmt::format("error.backup.insufficient_space|needed_mb={}&free_mb={}",
                      whole_mib(fs.needed), fs.free >> 20)));
  return {};
}

core::Status check_room_for_read(std::uint64_t bytes, const std::string& copy_directory) {
  const std::pair<std::string, std::uint64_t> needs[] = {{copy_directory, bytes},
                                                         {temp_directory(), bytes}};
  return check_free_space(needs);
}

}  // namespace korvanta::backup
