#pragma once
// Who may talk to a mail server now. A company runs one poll or connection test at a time, and
// of a server's request workers only a fixed share may wait on mail servers at once, so a server
// that does not answer holds that share and no more. Both are asked without waiting: a caller
// that may not start is refused at once.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace korvanta::mailbox {

// The workers of `workers` that polls and connection tests may hold at once: a quarter, at
// least one.
std::size_t poll_worker_share(std::size_t workers);

// A running poll or connection test: its company stays taken, and its worker counted, until it
// goes.
class PollTicket {
 public:
  PollTicket(PollTicket&& other) noexcept;
  PollTicket& operator=(PollTicket&&) = delete;
  PollTicket(const PollTicket&) = delete;
  ~PollTicket();

 private:
  friend class PollTickets;
  PollTicket(std::string company, bool on_worker);
  std::string company_;
  bool on_worker_ = false;
  bool held_ = false;
};

enum class PollRefusal {
  CompanyBusy,  // the company's poll or test is running
  WorkersBusy,  // the share of the request workers is taken
};

// `request_workers`: the worker count of the server whose handler asks (http::current_worker_count);
// 0 for the background loop, which runs on a thread of its own and takes no worker.
std::expected<PollTicket, PollRefusal> start_poll(std::string_view company_id,
                                                  std::size_t request_workers);

}  // namespace korvanta::mailbox
