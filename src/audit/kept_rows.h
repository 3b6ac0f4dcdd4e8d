#pragma once
// Audit rows of answered changes that an orderly stop could not write (another process held the
// database's write lock through the stop's wait): kept in a file beside the database file until
// the next start writes them into the log. One row a line, as JSON, in the order answered, each
// as it would be stored: its time, and the row with its user already resolved, its company,
// action, entity and details ({"timestamp":…,"row":{"company_id":…}}).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "audit/audit_log.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::audit {

// The file is the database file's name with this suffix ("korvanta.db-audit"); a restore sets it
// aside together with the database it replaces, whose rows they are.
inline constexpr std::string_view kKeptRowsSuffix = "-audit";
// The file of the pool's database; empty for an in-memory database.
std::string kept_rows_path(const db::Pool& pool);

// Appends the rows to the file and syncs it, making the file (mode 0600) when there is none.
// False, logged, when they could not all be written there: the file is then as it was.
bool keep_for_next_start(const db::Pool& pool, std::span<const TimedEntry> rows);

// What the start wrote of the rows kept at the last stop.
struct KeptRowsWritten {
  std::size_t written = 0;
  std::size_t refused = 0;     // rows the database refused (their company is gone), logged alone
  std::size_t unreadable = 0;  // lines that do not read as a row, logged and counted as given up
};
// At start, before the server serves: writes the kept rows into the log in their order, chained,
// each with its own time, in one transaction, and then removes the file. When they cannot be
// written the file stays for the next start and the failure is the answer.
core::Result<KeptRowsWritten> write_kept_rows(const db::Pool& pool);

}  // namespace korvanta::audit
