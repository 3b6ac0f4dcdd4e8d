#pragma once
#include "db/pool.h"

namespace korvanta::app {

// The schema scripts, run at every start; never stops start-up.
void run_schema_step(const db::Pool& pool);

}  // namespace korvanta::app
