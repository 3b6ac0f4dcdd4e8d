#pragma once
// Reading a backup back: the file (or upload) is unpacked into a temporary file as plain
// SQLite bytes, decrypting a container on the way, and the result is checked before anything
// uses it. Foreign databases are opened so that their schema cannot run code of ours.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvanta::backup {

// What every backup reader answers for bytes that are no database of ours.
inline constexpr std::string_view kNotABackupText = "Dit is geen geldig SQLite backup-bestand";

// How long reading one backup may take, all its statements together: past it SQLite
// interrupts whatever still runs on the file, so that no file can keep a worker longer.
inline constexpr std::chrono::seconds kReadBudget{60};
inline constexpr std::string_view kReadTooLongText =
    "Het lezen van de backup duurde langer dan 60 seconden";

// The deadline of one request's reading of a backup.
class ReadBudget {
 public:
  explicit ReadBudget(std::chrono::steady_clock::duration budget = kReadBudget)
      : deadline_(std::chrono::steady_clock::now() + budget) {}
  bool spent() const { return std::chrono::steady_clock::now() >= deadline_; }
  // Validation kReadTooLongText.
  static core::DomainError refusal();

 private:
  std::chrono::steady_clock::time_point deadline_;
};

// The budget on a connection while it reads a backup (also one of ours with a backup
// attached): a statement still running at the deadline is interrupted (SQLITE_INTERRUPT).
// The connection is without a progress handler again when dropped.
class BudgetOnConnection {
 public:
  BudgetOnConnection(sqlite3* db, const ReadBudget& budget);
  BudgetOnConnection(const BudgetOnConnection&) = delete;
  BudgetOnConnection& operator=(const BudgetOnConnection&) = delete;
  ~BudgetOnConnection();

 private:
  sqlite3* db_;
};

// Steps one statement without parameters on a connection; false when it cannot run to its end.
bool step_rows(sqlite3* db, std::string_view sql, const std::function<void(sqlite3_stmt*)>& on_row);

// A file created exclusively under a unique name in a directory; removed when dropped unless
// kept. The descriptor is open for reading and writing.
class TempFile {
 public:
  // prefix + 6 random characters + suffix in the directory; the error (Internal) reads as the
  // system's text.
  static core::Result<TempFile> create(const std::string& directory, std::string_view prefix,
                                       std::string_view suffix);
  TempFile(TempFile&& o) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Closes the descriptor; the file stays until the TempFile is dropped.
  void close();
  // The file is renamed or handed on: it is no longer removed here.
  void keep() { keep_ = true; }

 private:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
  bool keep_ = false;
};

// The system's text for errno as the last failed call left it.
std::string errno_text();

// The server's own temporary folder (db::temp_folder).
std::string temp_directory();

// How unpacking failed: a refusal to answer as it stands (Validation texts of the backup
// routes), or reading the source / writing the target (the system's text, each caller words
// it).
struct UnpackError {
  enum class Where { Refused, Read, Write };
  Where where;
  std::optional<core::DomainError> refusal;
  std::string text;
};

// Copies `size` bytes from in_fd into out_fd as a plain SQLite database: a container
// (beginning with "BKHBAK01") is decrypted with the password that `password` gives (asked only
// then; its error is answered as it stands). Refusals, in order: fewer than 8 bytes or no
// SQLite header (kNotABackupText), an empty password ("error.backup.password_required"), a
// wrong password ("error.backup.wrong_password"), any other container failure
// ("error.backup.decrypt_failed|msg={}"). Answers the plain byte count.
std::expected<std::uint64_t, UnpackError> unpack_backup(
    int in_fd, std::uint64_t size, int out_fd,
    const std::function<core::Result<std::string>()>& password);

// Whether the file is a sound SQLite database: opened read-only and immutable (nothing is
// written beside it), then "PRAGMA quick_check" within the budget. Refusals: Validation
// kNotABackupText, or the budget's.
core::Status check_database_file(const std::string& path, const ReadBudget& budget);

// A database file from outside (a backup being previewed): read-only and immutable, defensive
// mode on and trusted_schema off, so that nothing in its schema can write or call our
// functions. Closed when dropped.
class ForeignDatabase {
 public:
  // The error (Internal) reads as SQLite's text. Every statement on it runs within the budget,
  // which must outlive it.
  static core::Result<ForeignDatabase> open(const std::string& path, const ReadBudget& budget);
  ForeignDatabase(ForeignDatabase&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  ForeignDatabase& operator=(ForeignDatabase&&) = delete;
  ~ForeignDatabase();
  // The rows of a fixed table, or nullopt when it is no table of this file (a view or trigger
  // never runs) or the count fails.
  std::optional<std::int64_t> count_table(std::string_view table) const;
  // Steps one statement without parameters; false when it cannot run to its end.
  bool each_row(std::string_view sql, const std::function<void(sqlite3_stmt*)>& on_row) const;
  sqlite3* handle() const { return db_; }

 private:
  explicit ForeignDatabase(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// Puts defensive mode on and trusted_schema off on a connection of ours while a foreign
// database is attached to it; the earlier settings come back when dropped.
class DistrustSchema {
 public:
  explicit DistrustSchema(sqlite3* db);
  DistrustSchema(const DistrustSchema&) = delete;
  DistrustSchema& operator=(const DistrustSchema&) = delete;
  ~DistrustSchema();

 private:
  sqlite3* db_;
  int defensive_ = 0;
  int trusted_ = 1;
};

}  // namespace korvanta::backup
