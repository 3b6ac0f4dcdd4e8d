#include "app/termination.h"

#include <signal.h>

#include <cstdlib>
#include <thread>

#include <spdlog/spdlog.h>

#include "audit/audit_log.h"
#include "core/log.h"

namespace korvanta::app {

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
    spdlog::default_logger()->flush();
    std::_Exit(0);  // the other threads hold no state that needs unwinding
  }).detach();
}

}  // namespace korvanta::app
