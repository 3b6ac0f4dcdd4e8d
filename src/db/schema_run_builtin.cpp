// The schema run over the scripts built into the executable, apart from the run itself so that
// code which feeds its own scripts does not link the built-in ones.
#include "db/schema_run.h"

namespace korvanta::db {

SchemaRunCounts run_migrations(const Pool& pool) { return run_migrations(pool, schema_scripts()); }

}  // namespace korvanta::db
