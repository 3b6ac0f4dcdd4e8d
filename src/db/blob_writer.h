#pragma once
// Bytes written into a blob a row already holds, a piece at a time through SQLite's incremental
// blob I/O: the caller's bytes are the only whole copy, where binding them would copy them again
// into the statement and the page cache at once.

#include <cstdint>
#include <string_view>

#include "db/pool.h"

namespace korvanta::db {

// Writes `bytes` from offset 0 into column `column` of the row `rowid` of `table`, whose blob
// must be at least that long already (an insert or update with zeroblob(n)). `table` and
// `column` are fixed names of the caller's, never outside text. Needs an executor with a
// connection of its own (a transaction, so that a failed write leaves no half-written row); a
// failure is the Database error SQLite gave, with its extended code.
DbResult<void> write_blob(Executor& ex, std::string_view table, std::string_view column,
                          std::int64_t rowid, std::string_view bytes);

}  // namespace korvanta::db
