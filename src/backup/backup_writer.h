#pragma once
// The one backup writer: the manual backup route and the scheduled backup both write their
// files through write_backup_file.
//
//   auto run = backup::write_backup_file(pool, master_key);
//   if (!run) log("Backup failed: {}", run.error().text);   // run.error().stage says where
//   else      log("Backup created: {}", run->file.path);    // run->pruned lists what was removed
//   backup::record_backup_stats(pool, ...);                  // the monitor's five settings
//
// The copy is taken with SQLite's online backup API from a read transaction of its own, so it
// holds one consistent state of the database (the write-ahead log included) while others go on
// writing. It is written under a temporary name in the backup directory that matches no backup
// pattern, and renamed to "korvanta_{local %Y-%m-%d_%H-%M}.db" (or ".db.enc") only when
// complete; a backup of the same minute is replaced. With backup_encryption_password set the
// copy is streamed through the container's cipher, so memory stays bounded whatever the size.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::backup {

// Where a run failed. Each caller words the failure in its own texts.
enum class Stage {
  CreateDirectory,  // the backup directory could not be created
  Copy,             // plain backup: taking or writing the copy failed
  ReadDatabase,     // encrypted backup: taking the copy to encrypt failed
  Encrypt,          // encrypted backup: the password could not be read, or the cipher failed
  WriteEncrypted,   // encrypted backup: writing the container failed
};

struct BackupFailure {
  Stage stage;
  std::string text;  // the system's, SQLite's or the container's display text
};

struct WrittenBackup {
  std::string path;  // backup directory joined with the file name
  std::uint64_t bytes = 0;
  bool encrypted = false;
};

struct PruneReport {
  std::vector<std::string> removed;                           // paths, oldest first
  std::vector<std::pair<std::string, std::string>> failures;  // path, the system's text
};

struct BackupRun {
  WrittenBackup file;
  PruneReport pruned;
  std::chrono::milliseconds duration{0};  // from the start of the run to the end of pruning
};

// Writes one backup of the pool's database into the backup directory (created with its
// parents), then keeps the newest backup_keep_count backup files. The settings are those of
// company default; the backup password is read through the secret settings under master_key.
std::expected<BackupRun, BackupFailure> write_backup_file(const db::Pool& pool,
                                                          const master_key::Key& master_key);

// Deletes the oldest backup files of the directory (by name, ascending) beyond `keep`. The
// file just written (`keep_always`) is never deleted, even with a keep count of 0. Other names
// are neither counted nor touched; a directory that cannot be read prunes nothing.
PruneReport prune_backups(const std::string& directory, std::uint64_t keep,
                          const std::string& keep_always);

// The monitor's record of a run: monitor.last_backup_at (now, RFC 3339 UTC), _bytes,
// _duration_ms, _status ("ok" or "failed") and _encrypted ("true"/"false"), each its own row of
// company default; a statement that fails is passed over.
void record_backup_stats(const db::Pool& pool, std::uint64_t bytes, std::uint64_t duration_ms,
                         bool ok, bool encrypted);

}  // namespace korvanta::backup
