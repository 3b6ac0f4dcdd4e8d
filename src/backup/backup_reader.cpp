#include "backup/backup_reader.h"
#include "db/temp_folder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <spdlog/spdlog.h>

#include "backup/backup_crypto.h"
#include "core/log.h"

namespace korvanta::backup {

namespace fs = std::filesystem;

std::string errno_text() { return std::strerror(errno); }

namespace {

core::DomainError not_a_backup() { return core::DomainError::validation(std::string(kNotABackupText)); }

std::unexpected<UnpackError> refused(core::DomainError e) {
  return std::unexpected(UnpackError{UnpackError::Where::Refused, std::move(e), {}});
}
std::unexpected<UnpackError> io(UnpackError::Where where, std::string text) {
  return std::unexpected(UnpackError{where, std::nullopt, std::move(text)});
}

// A failed call on a file or a database; the text is the system's or SQLite's own.
std::unexpected<core::DomainError> system_failure(std::string text) {
  return core::fail(core::DomainError::internal(std::move(text)));
}

// The progress handler of a budget: non-zero interrupts the statement.
int over_budget(void* budget) { return static_cast<const ReadBudget*>(budget)->spent() ? 1 : 0; }

// Reads up to n bytes at the offset (fewer only at the end of the file).
core::Result<std::size_t> pread_full(int fd, char* buf, std::size_t n, off_t at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buf + got, n - got, at + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno_text());
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace

core::Result<TempFile> TempFile::create(const std::string& directory, std::string_view prefix,
                                        std::string_view suffix) {
  std::string tmpl =
      (fs::path(directory) / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
  // mkostemps opens with O_CREAT | O_EXCL: never an existing file, never through a link.
  const int fd = ::mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return system_failure(errno_text());
  return TempFile(std::move(tmpl), fd);
}

TempFile::TempFile(TempFile&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_), keep_(o.keep_) {
  o.fd_ = -1;
  o.keep_ = true;
}

TempFile::~TempFile() {
  close();
  if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
}

void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string temp_directory() { return db::temp_folder().string(); }

std::expected<std::uint64_t, UnpackError> unpack_backup(
    int in_fd, std::uint64_t size, int out_fd,
    const std::function<core::Result<std::string>()>& password) {
  std::array<char, 16> head{};
  auto got = pread_full(in_fd, head.data(), head.size(), 0);
  if (!got) return io(UnpackError::Where::Read, got.error().text());
  if (size < 8 || *got < 8) return refused(not_a_backup());
  if (::lseek(in_fd, 0, SEEK_SET) < 0) return io(UnpackError::Where::Read, errno_text());

  std::uint64_t written = 0;
  if (crypto::is_container(std::string_view(head.data(), *got))) {
    auto pw = password();
    if (!pw) return refused(std::move(pw.error()));
    if (pw->empty()) return refused(core::DomainError::validation("error.backup.password_required"));
    auto done = crypto::decrypt_stream(in_fd, size, out_fd, *pw);
    if (!done) {
      const auto& e = done.error();
      using W = crypto::StreamError::Where;
      if (e.where == W::Read) return io(UnpackError::Where::Read, e.text);
      if (e.where == W::Write) return io(UnpackError::Where::Write, e.text);
      if (e.crypto.kind == crypto::BackupCryptoError::Kind::WrongPassword)
        return refused(core::DomainError::validation("error.backup.wrong_password"));
      // The message travels as an i18n parameter: its separators must not split it.
      std::string msg = e.crypto.display();
      for (char& c : msg)
        if (c == '|' || c == '&') c = ' ';
      return refused(core::DomainError::validation("error.backup.decrypt_failed|msg=" + msg));
    }
    written = *done;
  } else {
    std::vector<char> buf(1 << 20);
    std::uint64_t left = size;
    off_t at = 0;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
      auto n = pread_full(in_fd, buf.data(), want, at);
      if (!n) return io(UnpackError::Where::Read, n.error().text());
      if (*n == 0) break;
      for (std::size_t off = 0; off < *n;) {
        const ssize_t w = ::write(out_fd, buf.data() + off, *n - off);
        if (w < 0) {
          if (errno == EINTR) continue;
          return io(UnpackError::Where::Write, errno_text());
        }
        off += static_cast<std::size_t>(w);
      }
      at += static_cast<off_t>(*n);
      left -= *n;
      written += *n;
    }
  }

  // The plain bytes must begin with the SQLite header.
  std::array<char, 16> plain{};
  auto first = pread_full(out_fd, plain.data(), plain.size(), 0);
  if (!first) return io(UnpackError::Where::Write, first.error().text());
  if (*first < 16 || std::memcmp(plain.data(), "SQLite format 3\0", 16) != 0)
    return refused(not_a_backup());
  if (::fsync(out_fd) != 0) return io(UnpackError::Where::Write, errno_text());
  return written;
}

namespace {

// Opens read-only and immutable: SQLite takes no locks and writes no -wal or -shm beside it.
core::Result<sqlite3*> open_immutable(const std::string& path) {
  std::string uri = "file:";
  // Percent-encode what a URI would read otherwise.
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    } else {
      uri += static_cast<char>(c);
    }
  }
  uri += "?immutable=1";
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return system_failure(std::move(text));
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  return db;
}

}  // namespace

core::DomainError ReadBudget::refusal() {
  return core::DomainError::validation(std::string(kReadTooLongText));
}

BudgetOnConnection::BudgetOnConnection(sqlite3* db, const ReadBudget& budget) : db_(db) {
  // Asked every thousand virtual-machine steps: often enough to stop within moments, rare
  // enough to cost nothing.
  sqlite3_progress_handler(
      db_, 1000,
      over_budget,
      const_cast<ReadBudget*>(&budget));
}

BudgetOnConnection::~BudgetOnConnection() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

bool step_rows(sqlite3* db, std::string_view sql, const std::function<void(sqlite3_stmt*)>& on_row) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) on_row(stmt);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

namespace {
// The refusal of a file that is no sound database, with SQLite's reason in the log only: cut
// short and kept to printable ASCII, as it may quote names from the file.
std::unexpected<core::DomainError> unsound(std::string_view reason) {
  std::string shown;
  for (char c : reason.substr(0, 200)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  core::logger("korvanta::backup")->info("Backup refused, no sound SQLite database: {}", shown);
  return core::fail(not_a_backup());
}
}  // namespace

core::Status check_database_file(const std::string& path, const ReadBudget& budget) {
  auto db = open_immutable(path);
  if (!db) return unsound(db.error().text());
  BudgetOnConnection limited(*db, budget);
  sqlite3_stmt* stmt = nullptr;
  bool ok = false;
  std::string why;
  if (sqlite3_prepare_v2(*db, "PRAGMA quick_check", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    ok = text && std::string_view(text) == "ok";
    why = text ? text : "quick_check answered nothing";
  } else {
    why = sqlite3_errmsg(*db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(*db);
  if (budget.spent()) return core::fail(ReadBudget::refusal());
  if (!ok) return unsound(why);
  return {};
}

core::Result<ForeignDatabase> ForeignDatabase::open(const std::string& path,
                                                    const ReadBudget& budget) {
  KORVANTA_TRY(db, open_immutable(path));
  // Stays on for the connection's life: nothing else ever runs on it.
  sqlite3_progress_handler(
      db, 1000,
      over_budget,
      const_cast<ReadBudget*>(&budget));
  // A file SQLite cannot read at all fails here rather than count by count.
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    std::string text = sqlite3_errmsg(db);
    sqlite3_close(db);
    return system_failure(std::move(text));
  }
  return ForeignDatabase(db);
}

ForeignDatabase::~ForeignDatabase() {
  if (db_) sqlite3_close(db_);
}

bool ForeignDatabase::each_row(std::string_view sql,
                               const std::function<void(sqlite3_stmt*)>& on_row) const {
  return step_rows(db_, sql, on_row);
}

std::optional<std::int64_t> ForeignDatabase::count_table(std::string_view table) const {
  bool is_table = false;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1,
                         &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    is_table = sqlite3_step(stmt) == SQLITE_ROW;
  }
  sqlite3_finalize(stmt);
  if (!is_table) return std::nullopt;
  std::optional<std::int64_t> n;
  // The name comes from our fixed list and is a table of this file: quoted, never a value.
  const std::string sql = "SELECT COUNT(*) FROM \"" + std::string(table) + "\"";
  if (!each_row(sql, [&](sqlite3_stmt* s) { n = sqlite3_column_int64(s, 0); })) return std::nullopt;
  return n;
}

DistrustSchema::DistrustSchema(sqlite3* db) : db_(db) {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive_);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted_);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

DistrustSchema::~DistrustSchema() {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, defensive_, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, trusted_, nullptr);
}

}  // namespace korvanta::backup
