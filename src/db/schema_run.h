#pragma once
// Bringing the schema up to date at start: every schema script, in order, statement by
// statement. Nothing records what ran before; a statement that fails only because an earlier
// start applied it is skipped, any other failure is logged and the run goes on.

#include <cstddef>
#include <span>

#include "db/pool.h"
#include "db/schema_scripts.h"

namespace korvanta::db {

// What one run did, for tests and for start-up to look at; the events are the real report.
struct SchemaRunCounts {
  std::size_t executed = 0;  // statements that succeeded
  std::size_t skipped = 0;   // statements that failed as already applied
  std::size_t failed = 0;    // statements that failed for any other reason
};

// Runs the given scripts in order, each statement alone through the pool, outside any
// transaction. Never stops at a failure.
SchemaRunCounts run_schema_scripts(const Pool& pool, std::span<const SchemaScript> scripts);

// The same run on one connection of a database that is not the one the server works on (a
// copy of a backup being examined): nothing is logged, the counts tell.
SchemaRunCounts run_schema_scripts_quietly(Executor& ex, std::span<const SchemaScript> scripts);

// The start-up step: the given scripts, then the tenant-trigger check.
SchemaRunCounts run_migrations(const Pool& pool, std::span<const SchemaScript> scripts);
// The same with the scripts built into the executable.
SchemaRunCounts run_migrations(const Pool& pool);

}  // namespace korvanta::db
