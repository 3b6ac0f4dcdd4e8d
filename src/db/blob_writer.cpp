/*
 * Overwrites the bytes of an existing value in place through a writable SQLite blob handle, in
 * pieces, and reports the first failure. Such a handle cannot change a value's size, so the row
 * must already hold a value at least as long as the given bytes.
 */
#include "db/blob_writer.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>

namespace korvanta::db {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

// Without a connection, the text comes from the result code alone.
DbError blob_error(sqlite3* raw, int rc) {
  return DbError{DbError::Kind::Database, raw ? sqlite3_extended_errcode(raw) : rc,
                 raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
}

}  // namespace

DbResult<void> write_blob(Executor& ex, std::string_view table, std::string_view column,
                          std::int64_t rowid, std::string_view bytes) {
  sqlite3* raw = ex.raw();
  const std::string table_name(table), column_name(column);
  sqlite3_blob* blob = nullptr;
  int rc = sqlite3_blob_open(raw, "main", table_name.c_str(), column_name.c_str(), rowid, 1, &blob);
  // A value of 2.5 MiB goes out as two pieces of 1 MiB and one of 0.5 MiB; a failed open skips the
  // loop.
  for (std::size_t at = 0; rc == SQLITE_OK && at < bytes.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes.size() - at);
    rc = sqlite3_blob_write(blob, bytes.data() + at, static_cast<int>(n), static_cast<int>(at));
  }
  // The error is read before the close, which may set another one of its own.
  std::optional<DbError> failed;
  if (rc != SQLITE_OK) failed = blob_error(raw, rc);
  const int closed = sqlite3_blob_close(blob);
  if (failed) return std::unexpected(std::move(*failed));
  if (closed != SQLITE_OK) return std::unexpected(blob_error(raw, closed));
  return {};
}

}  // namespace korvanta::db
