#pragma once
// A stored blob read in pieces: the value stays in the database file and only the piece asked
// for is copied out, so that a document of any size goes into an archive or a file without
// being held whole. The reader sees the row as the connection's read sees it: inside an open
// transaction, that transaction's snapshot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "db/pool.h"

struct sqlite3_blob;

namespace korvanta::db {

class BlobReader {
 public:
  // The value of `column` in the row `rowid` of `table` (fixed names of the schema, never from
  // outside), a BLOB or a TEXT (its bytes as stored). On the pool one connection is borrowed for
  // as long as the reader lives; any other executor lends its own. A row that is not there, or
  // a value that is neither (NULL among them), is a Database error naming the table and row.
  static DbResult<BlobReader> open(Executor& ex, const std::string& table,
                                   const std::string& column, std::int64_t rowid);
  BlobReader(BlobReader&& other) noexcept;
  BlobReader& operator=(BlobReader&&) = delete;
  BlobReader(const BlobReader&) = delete;
  ~BlobReader();

  // The value's size in bytes.
  std::uint64_t size() const { return size_; }
  // The next bytes into `into`, as many as fit and remain; 0 at the end.
  DbResult<std::size_t> read(std::span<char> into);

 private:
  BlobReader(std::optional<Pinned> hold, sqlite3_blob* blob, std::uint64_t size)
      : hold_(std::move(hold)), blob_(blob), size_(size) {}
  std::optional<Pinned> hold_;  // the pool's borrowed connection, or the caller's executor
  sqlite3_blob* blob_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace korvanta::db
