#include "backup/backup_writer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "backup/backup_crypto.h"
#include "backup/backup_reader.h"
#include "backup/repository.h"
#include "core/date.h"
#include "db/settings_store.h"
#include "backup/backup_directory.h"

namespace korvanta::backup {

namespace fs = std::filesystem;

namespace {

std::unexpected<BackupFailure> fail(Stage stage, std::string text) {
  return std::unexpected(BackupFailure{stage, std::move(text)});
}

// A step of writing the file that failed; the text is the system's or SQLite's own.
std::unexpected<core::DomainError> step_failed(std::string text) {
  return core::fail(core::DomainError::internal(std::move(text)));
}

// Copies the live database through the online backup API into `target` (an empty file): one
// read transaction on a connection of its own, so the copy is one consistent state including
// what the write-ahead log holds, and the pool's connections stay free for requests.
core::Status snapshot_into(const std::string& database, const std::string& target) {
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  struct Close {
    sqlite3*& a;
    sqlite3*& b;
    ~Close() {
      sqlite3_close_v2(a);
      sqlite3_close_v2(b);
    }
  } close{src, dst};
  int rc = sqlite3_open_v2(database.c_str(), &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) return step_failed(src ? sqlite3_errmsg(src) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(src, 10'000);
  rc = sqlite3_open_v2(target.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return step_failed(dst ? sqlite3_errmsg(dst) : sqlite3_errstr(rc));
  // The target is a fresh file that is thrown away on failure: no journal needed; it is
  // synced once at the end instead of page by page.
  sqlite3_exec(dst, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
  if (!b) return step_failed(sqlite3_errmsg(dst));
  // All pages in one step: a step-wise copy would start over each time another connection
  // writes, and could never finish under steady bookings.
  rc = sqlite3_backup_step(b, -1);
  const int finish = sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) return step_failed(sqlite3_errstr(rc));
  if (finish != SQLITE_OK) return step_failed(sqlite3_errmsg(dst));
  // The copy carries the live file's write-ahead-log mark; a backup is one self-contained file,
  // so it is switched to a rollback journal, and opening it never leaves -wal or -shm beside it.
  char* err = nullptr;
  if (sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : "journal mode";
    sqlite3_free(err);
    return step_failed(std::move(text));
  }
  return {};
}

// Makes the file durable and gives it its name; the directory entry is synced too.
core::Status put_in_place(int fd, const std::string& from, const std::string& to) {
  if (::fsync(fd) != 0) return step_failed(errno_text());
  if (::rename(from.c_str(), to.c_str()) != 0) return step_failed(errno_text());
  const int dir = ::open(fs::path(to).parent_path().empty() ? "."
                                                            : fs::path(to).parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

std::expected<BackupRun, BackupFailure> write_backup_file(const db::Pool& pool,
                                                          const master_key::Key& master_key) {
  const auto started = std::chrono::steady_clock::now();
  const std::string directory = create_backup_directory(pool);
  const std::uint64_t keep =
      parse_keep_count(db::get_setting(pool, "default", "backup_keep_count", "7"));

  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return fail(Stage::CreateDirectory, ec.message());

  // A password that cannot be read never turns into an unencrypted backup.
  auto password = master_key::get_secret_setting(pool, master_key, "default",
                                               "backup_encryption_password", "");
  if (!password) return fail(Stage::Encrypt, "the backup password cannot be read");
  const bool encrypted = !password->empty();

  const std::string stamp = core::format_local(core::now(), "%Y-%m-%d_%H-%M");
  const std::string target =
      (fs::path(directory) / ("korvanta_" + stamp + (encrypted ? ".db.enc" : ".db"))).string();
  const Stage copy_stage = encrypted ? Stage::ReadDatabase : Stage::Copy;

  // Temporary names match no backup pattern, so neither a listing nor pruning ever sees them.
  auto copy = TempFile::create(directory, ".backup-", ".tmp");
  if (!copy) return fail(copy_stage, copy.error().text());
  if (auto ok = snapshot_into(pool.path(), copy->path()); !ok)
    return fail(copy_stage, ok.error().text());

  WrittenBackup written{target, 0, encrypted};
  if (!encrypted) {
    if (auto ok = put_in_place(copy->fd(), copy->path(), target); !ok)
      return fail(Stage::Copy, ok.error().text());
    copy->keep();
    struct stat st{};
    if (::fstat(copy->fd(), &st) != 0) return fail(Stage::Copy, errno_text());
    written.bytes = static_cast<std::uint64_t>(st.st_size);
  } else {
    // The plain copy leaves the directory at once; only the open descriptor still reads it.
    ::unlink(copy->path().c_str());
    if (::lseek(copy->fd(), 0, SEEK_SET) < 0) return fail(Stage::ReadDatabase, errno_text());
    auto container = TempFile::create(directory, ".backup-", ".tmp");
    if (!container) return fail(Stage::WriteEncrypted, container.error().text());
    auto done = crypto::encrypt_stream(copy->fd(), container->fd(), *password);
    if (!done) {
      const auto& e = done.error();
      switch (e.where) {
        case crypto::StreamError::Where::Read: return fail(Stage::ReadDatabase, e.text);
        case crypto::StreamError::Where::Write: return fail(Stage::WriteEncrypted, e.text);
        case crypto::StreamError::Where::Crypto:
          return fail(Stage::Encrypt, e.crypto.display());
      }
    }
    if (auto ok = put_in_place(container->fd(), container->path(), target); !ok)
      return fail(Stage::WriteEncrypted, ok.error().text());
    container->keep();
    written.bytes = *done;
  }

  BackupRun run{written, prune_backups(directory, keep, target), {}};
  run.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  return run;
}

PruneReport prune_backups(const std::string& directory, std::uint64_t keep,
                          const std::string& keep_always) {
  PruneReport report;
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return report;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // Only the directory's own files count, as for every route: a link, a directory or a pipe
    // under a backup's name is neither counted nor removed.
    std::error_code kind;
    if (is_backup_file_name(name) && fs::is_regular_file(it->symlink_status(kind)) && !kind)
      names.push_back(std::move(name));
  }
  if (names.size() <= keep) return report;
  std::sort(names.begin(), names.end());  // byte order: the writers' names sort oldest first
  std::uint64_t excess = names.size() - keep;
  const std::string newest = fs::path(keep_always).filename().string();
  for (const auto& name : names) {
    if (excess == 0) break;
    --excess;
    if (name == newest) continue;
    const std::string path = (fs::path(directory) / name).string();
    if (::unlink(path.c_str()) == 0)
      report.removed.push_back(path);
    else
      report.failures.emplace_back(path, errno_text());
  }
  return report;
}

void record_backup_stats(const db::Pool& pool, std::uint64_t bytes, std::uint64_t duration_ms,
                         bool ok, bool encrypted) {
  constexpr std::string_view kDescription = "v0.80.0 monitor-stats — auto-written by backup loop";
  const std::pair<std::string_view, std::string> rows[] = {
      {"monitor.last_backup_at", core::rfc3339_utc(core::now())},
      {"monitor.last_backup_bytes", std::to_string(bytes)},
      {"monitor.last_backup_duration_ms", std::to_string(duration_ms)},
      {"monitor.last_backup_status", ok ? "ok" : "failed"},
      {"monitor.last_backup_encrypted", encrypted ? "true" : "false"},
  };
  auto conn = pool.acquire();
  if (!conn) return;
  // Figures for the monitor only: the backup stands whether they are stored or not.
  for (const auto& [key, value] : rows) (void)store_monitor_figure(*conn, key, value, kDescription);
}

}  // namespace korvanta::backup
