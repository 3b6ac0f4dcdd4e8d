#include "app/termination.h"

#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "core/log.h"

namespace korvanta::app {

namespace {

std::mutex stop_database_mutex;
std::optional<db::Pool> stop_database;

void checkpoint_stop_database() {
  std::optional<db::Pool> pool;
  {
    std::lock_guard lock(stop_database_mutex);
    pool = stop_database;
  }
  if (!pool) return;
  // Waits out a writer that is still busy (the busy timeout); readers hold no snapshot by now
  // that the checkpoint would have to keep.
  auto done = pool->fetch_all("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!done)
    core::logger("korvanta")->warn("Could not checkpoint the write-ahead log: {}", done.error().text());
}

}  // namespace

void checkpoint_on_stop(db::Pool pool) {
  std::lock_guard lock(stop_database_mutex);
  stop_database = std::move(pool);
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
    core::logger("korvanta")->info("Signal {} received: writing queued audit entries, then stopping",
                                   sig);
    audit::flush_deferred();
    checkpoint_stop_database();
    spdlog::default_logger()->flush();
    std::_Exit(0);  // the other threads hold no state that needs unwinding
  }).detach();
}

}  // namespace korvanta::app
