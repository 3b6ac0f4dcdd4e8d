#pragma once
// The eight background loops and their schedule. Each loop waits its first delay, then runs a
// cycle and waits the time the cycle asks for, forever. A cycle is a function of the area whose
// work it does; it is wired in here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::integrations {
struct IntegrationsContext;
}

namespace korvanta::app {

class Supervisor;

struct LoopInputs {
  // Lent to the cycles as an Executor; the pool's connections are its own, synchronised state.
  mutable db::Pool pool;
  std::string database_path;  // for backup_loop
  std::shared_ptr<const integrations::IntegrationsContext> integrations;
  // KORVANTA_LOOP_SPEEDUP: every wait (first delays, waits between cycles, restarts) is divided
  // by it.
  unsigned speedup = 1;
};

struct LoopSpec {
  std::string_view name;
  std::chrono::seconds first_delay;
  // One cycle; answers the wait before the next one.
  std::function<std::chrono::seconds(const LoopInputs&)> cycle;
};

// The eight loops in start order: backup_loop, recurring_loop, session_cleanup_loop,
// notification_loop, mailbox_loop, integrity_loop, weekly_summary_loop, integrations_loop.
std::vector<LoopSpec> loop_schedule();

// One run of a loop: its first delay, then cycles and waits until the stop token fires; each
// wait divided by the inputs' speed-up. A cycle that throws is logged and followed by the next
// one after a minute: no turn's failure ends the loop.
void run_loop(const LoopSpec& spec, const LoopInputs& inputs, std::stop_token stop);

// Starts every loop of the schedule under the supervisor, its restarts sped up as the loops.
void start_background_loops(Supervisor& supervisor, const LoopInputs& inputs);

// Deletes the sessions whose expiry lies before now (compared as instants); answers how many.
core::Result<std::int64_t> cleanup_expired_sessions(const db::Pool& pool);

// "backup_interval_hours" as the wait after a backup cycle: an unsigned decimal with an
// optional '+'; anything else gives 24. Zero counts as one hour (a zero wait would spin).
std::chrono::seconds backup_wait(std::string_view setting_value);

}  // namespace korvanta::app
