#pragma once

#include "db/pool.h"

namespace korvanta::app {

// Makes a termination signal (SIGTERM, SIGINT, SIGHUP) end the process only after queued audit
// work is written: blocks those signals in the calling thread — and so in every thread started
// after it — and starts one thread that waits for them, drains the audit queue and exits with
// status 0. Call it before any other thread starts.
void watch_termination_signals();

// The database whose write-ahead log a termination signal checkpoints into the main file and
// truncates, after the audit queue is written, so that the main file alone holds every commit.
void checkpoint_on_stop(db::Pool pool);

}  // namespace korvanta::app
