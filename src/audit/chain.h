#pragma once
// Verification of the audit log's hash chain: every hashed row, all companies together, in id
// order, must link to the hashed row before it and carry the hash of its own fields.

#include <cstddef>

#include "audit/records.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::audit {

// Walks the table in id order, page_size rows per statement, so memory stays flat however long
// the log is. Rows without a row hash (written before the chain existed) are counted and
// skipped. Stops at the first row whose stored previous hash or row hash differs from what the
// rows before it give. A failing read is a Storage error; a broken chain is a report, not an
// error. For one consistent view of the table, run it inside a read transaction.
core::Result<ChainReport> verify_chain(db::Executor& db, std::size_t page_size = 2000);

// The same inside one read transaction of its own: rows appended meanwhile are either all seen
// or not at all.
core::Result<ChainReport> verify_chain(const db::Pool& pool);

}  // namespace korvanta::audit
