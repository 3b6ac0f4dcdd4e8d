#pragma once

#include <chrono>

#include "db/pool.h"

namespace korvanta::http {
class Server;
}

namespace korvanta::app {

class Supervisor;

// Makes a termination signal (SIGTERM, SIGINT, SIGHUP) end the process in order: blocks those
// signals in the calling thread — and so in every thread started after it — and starts one
// thread that waits for them and then runs stop_in_order() and exits with status 0. Call it
// before any other thread starts.
void watch_termination_signals();

// What the orderly stop acts on, registered as start-up builds it.
// The database whose write-ahead log is checkpointed into the main file and truncated last, so
// that the main file alone holds every commit.
void checkpoint_on_stop(db::Pool pool);
// The listener that stops accepting first; requests already begun get their answer.
void stop_server_on_stop(http::Server* server);
// The background loops, stopped once the requests are done.
void stop_loops_on_stop(Supervisor* loops);

// How long running requests, and then the loops, are waited for.
inline constexpr std::chrono::seconds kRequestGrace{5};
inline constexpr std::chrono::seconds kLoopGrace{5};

// The orderly stop: stop accepting, let running requests finish (at most kRequestGrace); then
// the pool hands out no more connections (a request still waiting for one answers 503), the
// programs the OCR engines started are ended, and every connection already handed out is waited
// for, so that nothing commits after the audit rows are written; requests still running get
// kRequestGrace once more to answer, the loops kLoopGrace to stop; then the queued audit rows are
// written, or kept for the next start, and the database is checkpointed. Whatever still runs
// after its grace is cut off with the process.
void stop_in_order();

}  // namespace korvanta::app
