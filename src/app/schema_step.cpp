/*
 * Runs the schema scripts in list order on one pooled connection; a failing script is logged at
 * debug level and the rest still run.
 */
#include "app/schema_step.h"

#include "core/log.h"
#include "db/schema_scripts.h"

namespace korvanta::app {

void run_schema_step(const db::Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) {
    core::logger("korvanta")->error("Schema run: {}", conn.error().text());
    return;
  }
  for (const auto& script : db::schema_scripts()) {
    if (auto r = conn->execute_batch(script.sql); !r)
      core::logger("korvanta")->debug("Schema script {}: {}", script.name, r.error().text());
  }
}

}  // namespace korvanta::app
