/*
 * Grants and takes back the right to poll, kept as process-wide state under one mutex. start_poll
 * asks PollTickets for a ticket, and the ticket's destructor hands the company and the worker
 * back, so a caller holds the right for as long as it keeps the ticket alive.
 */
#include "mailbox/poll_guard.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace korvanta::mailbox {

class PollTickets {
 public:
  static std::expected<PollTicket, PollRefusal> take(std::string_view company,
                                                     std::size_t workers) {
    std::lock_guard lock(mutex_);
    if (companies_.contains(company)) return std::unexpected(PollRefusal::CompanyBusy);
    const bool on_worker = workers > 0;
    // With 8 workers the share is 2, so a third poll on a worker is refused; a call with 0 workers
    // skips the share.
    if (on_worker && on_workers_ >= poll_worker_share(workers))
      return std::unexpected(PollRefusal::WorkersBusy);
    companies_.emplace(company);
    if (on_worker) ++on_workers_;
    return PollTicket(std::string(company), on_worker);
  }
  static void give_back(const std::string& company, bool on_worker) {
    std::lock_guard lock(mutex_);
    companies_.erase(company);
    if (on_worker) --on_workers_;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::set<std::string, std::less<>> companies_;  // under mutex_
  static inline std::size_t on_workers_ = 0;                    // under mutex_
};

std::size_t poll_worker_share(std::size_t workers) { return std::max<std::size_t>(1, workers / 4); }

PollTicket::PollTicket(std::string company, bool on_worker)
    : company_(std::move(company)), on_worker_(on_worker), held_(true) {}

PollTicket::PollTicket(PollTicket&& other) noexcept
    : company_(std::move(other.company_)), on_worker_(other.on_worker_), held_(other.held_) {
  // The moved-from ticket is destroyed too; still held, it would lower on_workers_ a second time.
  other.held_ = false;
}

PollTicket::~PollTicket() {
  if (held_) PollTickets::give_back(company_, on_worker_);
}

std::expected<PollTicket, PollRefusal> start_poll(std::string_view company_id,
                                                  std::size_t request_workers) {
  return PollTickets::take(company_id, request_workers);
}

}  // namespace korvanta::mailbox
