#include "app/termination.h"

#include <signal.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <spdlog/spdlog.h>

#include "app/supervisor.h"
#include "audit/audit_log.h"
#include "auth/waiting_failures.h"
#include "core/log.h"
#include "http/server.h"
#include "ocr/engine.h"

namespace korvanta::app {

namespace {

std::mutex stop_mutex;
std::optional<db::Pool> stop_database;
http::Server* stop_server = nullptr;
Supervisor* stop_loops = nullptr;

void checkpoint_stop_database(const std::optional<db::Pool>& pool) {
  if (!pool) return;
  db::HandOutAtStop at_stop;  // the pool serves only the stop by now
  // Waits out a writer that is still busy (the busy timeout); readers hold no snapshot by now
  // that the checkpoint would have to keep.
  auto done = pool->fetch_all("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!done)
    core::logger("korvanta")->warn("Could not checkpoint the write-ahead log: {}", done.error().text());
}

// Every connection handed out before the pool stopped handing them out comes back: the
// statement or transaction it runs ends, or fails, within the database's busy time-out. Waited
// for as long as that takes, so that no change commits after the audit rows are written or kept.
void wait_for_lent_connections(const db::Pool& pool) {
  if (pool.wait_until_all_returned(kRequestGrace)) return;
  auto log = core::logger("korvanta");
  log->warn("Waiting for {} database connections still in use before the audit rows are written",
            pool.lent_connections());
  while (!pool.wait_until_all_returned(kRequestGrace))
    log->warn("{} database connections still in use", pool.lent_connections());
}

// Runs the step on a thread of its own and waits for it at most `limit`; a step that takes
// longer is left to be cut off with the process.
bool run_within(std::chrono::milliseconds limit, std::function<void()> step) {
  std::packaged_task<void()> task(std::move(step));
  auto done = task.get_future();
  std::thread(std::move(task)).detach();
  return done.wait_for(limit) == std::future_status::ready;
}

}  // namespace

void checkpoint_on_stop(db::Pool pool) {
  std::lock_guard lock(stop_mutex);
  stop_database = std::move(pool);
}

void stop_server_on_stop(http::Server* server) {
  std::lock_guard lock(stop_mutex);
  stop_server = server;
}

void stop_loops_on_stop(Supervisor* loops) {
  std::lock_guard lock(stop_mutex);
  stop_loops = loops;
}

void stop_in_order() {
  std::optional<db::Pool> pool;
  http::Server* server = nullptr;
  Supervisor* loops = nullptr;
  {
    std::lock_guard lock(stop_mutex);
    pool = stop_database;
    server = stop_server;
    loops = stop_loops;
  }
  auto log = core::logger("korvanta");
  const bool drained = !server || server->drain(kRequestGrace);
  // From here on nothing new commits: a request still waiting for a connection answers 503 and
  // changes nothing, so that the audit rows written or kept below are those of every change that
  // committed, whether or not its answer still goes out.
  if (pool) pool->stop_handing_out();
  if (!drained)
    log->warn("Requests still running after {} s get no database connection any more",
              kRequestGrace.count());
  // A program still running (a receipt's OCR takes up to two minutes) would outlive the process
  // and keep what it holds; the loops' programs go with it.
  ocr::engine::end_running_programs();
  if (pool) wait_for_lent_connections(*pool);
  if (server && !drained) {
    // What committed has given its connection back; its answer, which queues its audit row,
    // follows at once.
    if (server->drain(kRequestGrace))
      server->stop();
    else
      log->warn("Requests still running {} s after their grace are cut off; they can change "
                "nothing any more",
                kRequestGrace.count());
  } else if (server) {
    server->stop();  // every handler is done: this only joins the threads
  }
  if (loops && !run_within(kLoopGrace, [loops] { loops->stop(); }))
    log->warn("Background loops still running after {} s are cut off", kLoopGrace.count());
  audit::stop_deferred();
  // What the busy database never took of the failed sign-ins is lost with the process: say so.
  auth::log_failures_still_waiting();
  checkpoint_stop_database(pool);
}

void watch_termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    core::logger("korvanta")->info("Signal {} received: finishing running requests, then stopping",
                                   sig);
    stop_in_order();
    spdlog::default_logger()->flush();
    std::_Exit(0);  // what is left holds no state that needs unwinding
  }).detach();
}

}  // namespace korvanta::app
