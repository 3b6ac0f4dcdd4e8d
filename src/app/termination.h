#pragma once

namespace korvanta::app {

// Makes a termination signal (SIGTERM, SIGINT, SIGHUP) end the process only after queued audit
// work is written: blocks those signals in the calling thread — and so in every thread started
// after it — and starts one thread that waits for them, drains the audit queue and exits with
// status 0. Call it before any other thread starts.
void watch_termination_signals();

}  // namespace korvanta::app
