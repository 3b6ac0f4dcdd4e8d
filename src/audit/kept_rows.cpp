#include "audit/kept_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include <spdlog/spdlog.h>

#include "audit/given_up.h"
#include "core/log.h"
#include "json/json.h"

namespace korvanta {

// One line of the file: the row as the log stores it, but its hashes.
template <>
inline constexpr auto json::schema<audit::AuditEntry> =
    json::record("AuditEntry", json::req(&audit::AuditEntry::company_id, "company_id"),
                 json::opt(&audit::AuditEntry::user_id, "user_id"),
                 json::req(&audit::AuditEntry::action, "action"),
                 json::req(&audit::AuditEntry::entity_type, "entity_type"),
                 json::req(&audit::AuditEntry::entity_id, "entity_id"),
                 json::opt(&audit::AuditEntry::details, "details"));

template <>
inline constexpr auto json::schema<audit::TimedEntry> =
    json::record("TimedEntry", json::req(&audit::TimedEntry::timestamp, "timestamp"),
                 json::req(&audit::TimedEntry::entry, "row"));

}  // namespace korvanta

namespace korvanta::audit {

namespace {

namespace fs = std::filesystem;

auto log() { return core::logger("korvanta::audit"); }

// Appends come from the audit worker; the lock keeps two writers' lines whole all the same.
std::mutex file_mutex;

std::string error_text() { return std::strerror(errno); }

// Makes the file's name durable in its directory, once, when the file was just made.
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
    lines += json::to_text(r);
    lines += '\n';
  }
  std::lock_guard guard(file_mutex);
  const bool existed = fs::exists(fs::symlink_status(path));
  // No link is followed: the file is the database's own companion, as its -wal is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    log()->error("{} audit rows cannot be kept for the next start in {}: {}", rows.size(), path,
                 error_text());
    return false;
  }
  struct stat before {};
  bool kept = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  if (!kept) errno = EINVAL;
  kept = kept && write_all(fd, lines) && ::fsync(fd) == 0;
  if (!kept) {
    const std::string why = error_text();
    // A line cut short would spoil the next row appended after it.
    if (S_ISREG(before.st_mode) && ::ftruncate(fd, before.st_size) == 0) ::fsync(fd);
    ::close(fd);
    log()->error("{} audit rows cannot be kept for the next start in {}: {}", rows.size(), path,
                 why);
    return false;
  }
  ::close(fd);
  if (!existed) sync_directory(path);
  return true;
}

core::Result<KeptRowsWritten> write_kept_rows(const db::Pool& pool) {
  KeptRowsWritten outcome;
  const std::string path = kept_rows_path(pool);
  if (path.empty() || !fs::exists(fs::symlink_status(path))) return outcome;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::unexpected(core::DomainError::storage(
        "the audit rows kept at the last stop cannot be read from " + path));
  std::vector<TimedEntry> rows;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    auto row = json::read_whole<TimedEntry>(line);
    if (!row) {
      log()->error("Audit row {} kept at the last stop does not read and is given up: {}", number,
                   row.error().text());
      ++outcome.unreadable;
      continue;
    }
    rows.push_back(std::move(*row));
  }
  if (in.bad())
    return std::unexpected(core::DomainError::storage(
        "the audit rows kept at the last stop cannot be read from " + path));
  auto written = append_entries(pool, rows);
  if (!written) return std::unexpected(std::move(written.error()));
  for (const RefusedEntry& r : *written) {
    const AuditEntry& e = rows[r.index].entry;
    log()->warn("Audit row of company {} kept at the last stop refused: {} {} {}: {}",
                e.company_id, e.action, e.entity_type, e.entity_id, r.reason);
  }
  outcome.refused = written->size();
  outcome.written = rows.size() - outcome.refused;
  count_rows_given_up(pool, static_cast<std::int64_t>(outcome.unreadable));
  std::error_code ec;
  if (!fs::remove(path, ec) && ec)
    return std::unexpected(core::DomainError::storage(
        "the audit rows kept at the last stop were written, but " + path +
        " cannot be removed: " + ec.message()));
  sync_directory(path);
  return outcome;
}

}  // namespace korvanta::audit
