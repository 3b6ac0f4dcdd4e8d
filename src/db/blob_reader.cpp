/*
 * Reads a stored value piece by piece through SQLite's incremental blob handle. open pins a
 * connection and opens a read-only handle on it, read copies from a moving offset, and the
 * destructor closes the handle while the pinned connection is still held.
 */
#include "db/blob_reader.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace korvanta::db {

namespace {

DbError blob_error(sqlite3* db, int code, std::string_view what) {
  return DbError{DbError::Kind::Database, sqlite3_extended_errcode(db),
                 fmt::format("{}: {}", what, code == SQLITE_OK ? "" : sqlite3_errmsg(db))};
}

}  // namespace

DbResult<BlobReader> BlobReader::open(Executor& ex, const std::string& table,
                                      const std::string& column, std::int64_t rowid) {
  auto pinned = pin(ex);
  if (!pinned) return std::unexpected(std::move(pinned.error()));
  sqlite3* db = (**pinned).raw();
  sqlite3_blob* blob = nullptr;
  const int rc = sqlite3_blob_open(db, "main", table.c_str(), column.c_str(), rowid, 0, &blob);
  if (rc != SQLITE_OK) {
    // Built before the close, because the message belongs to the connection and a later call on it
    // may replace it.
    DbError e = blob_error(db, rc, fmt::format("blob {}.{} of row {}", table, column, rowid));
    // A handle is given even when the open fails.
    sqlite3_blob_close(blob);
    return std::unexpected(std::move(e));
  }
  const auto size = static_cast<std::uint64_t>(std::max(0, sqlite3_blob_bytes(blob)));
  return BlobReader(std::move(*pinned), blob, size);
}

// The source gives up its handle, so its destructor does not close it a second time.
BlobReader::BlobReader(BlobReader&& other) noexcept
    : hold_(std::move(other.hold_)),
      blob_(std::exchange(other.blob_, nullptr)),
      size_(other.size_),
      offset_(other.offset_) {}

BlobReader::~BlobReader() {
  // Closed before the connection goes back: an open handle keeps the connection's read open.
  if (blob_) sqlite3_blob_close(blob_);
}

DbResult<std::size_t> BlobReader::read(std::span<char> into) {
  const std::uint64_t left = size_ - offset_;
  const auto n = static_cast<int>(std::min<std::uint64_t>(left, into.size()));
  // Covers the end of the value, an empty value and an empty buffer alike.
  if (n == 0) return std::size_t{0};
  // The casts to int fit, since the size itself came from SQLite as an int.
  const int rc = sqlite3_blob_read(blob_, into.data(), n, static_cast<int>(offset_));
  if (rc != SQLITE_OK) {
    sqlite3* db = (**hold_).raw();
    return std::unexpected(blob_error(db, rc, "blob read"));
  }
  // Moved on only after success, so a failed read leaves the position where it was.
  offset_ += static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

}  // namespace korvanta::db
