#pragma once
// The background poll of the companies' mailboxes. Each company whose own `mailbox_enabled` is
// exactly "true" is polled every `mailbox_poll_interval_minutes` of its own (at least 1, at most
// 15), on threads of the loop's own, never on a request worker. A company whose poll timed out,
// or ran past the loop's limit, is passed over for a doubling wait (its interval twice, four
// times, ... at most an hour, less up to a tenth so that the companies of one silent server
// drift apart); a poll of it that succeeds, the loop's or poll-now's, ends that. A company runs
// one poll at a time: one that poll-now or a test holds is passed over until its next time.
//
// At most `threads` polls work at once. A poll counts among them only while its mail server
// makes progress: once its server has said nothing for `quiet_after`, or one of its commands has
// run `slow_command` without its answer being complete, it stops counting for the rest of that
// poll (it goes on to its own IMAP limits), and another thread takes the next poll that is due.
// So a silent or trickling server holds one thread per company of it, each until its IMAP limit
// runs out, and the other companies keep their times however many servers are silent or slow.
// Of the companies due at one turn, those whose last poll was not slow go first. Threads beyond
// `threads` that find nothing to do end.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "db/pool.h"
#include "master_key/secret_settings.h"

namespace korvanta::mailbox {

// The wait after the `slow_polls`-th slow poll in a row (1 or more): the interval doubled that
// many times, at most `longest`, less the share `jitter` (0 to 1) of a tenth of it.
std::chrono::milliseconds pass_over_wait(std::chrono::milliseconds interval, unsigned slow_polls,
                                         std::chrono::milliseconds longest, double jitter);

class MailLoop {
 public:
  using Clock = std::chrono::steady_clock;
  struct Options {
    // Polls that may work at once.
    std::size_t threads = 4;
    // A wait on a mail server this long with nothing arriving makes the poll a slow one.
    std::chrono::milliseconds quiet_after{500};
    // So does a command whose answer is not complete after this long.
    std::chrono::milliseconds slow_command{5'000};
    // A poll that takes longer holds the loop too long, however it ends.
    std::chrono::milliseconds slow_limit{60'000};
    std::chrono::milliseconds longest_wait{3'600'000};
    // Where the schedule reads the time; tests move it by hand.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Makes the loop's threads; tests make it fail.
    std::function<std::thread(std::function<void()>)> start_thread =
        [](std::function<void()> body) { return std::thread(std::move(body)); };
  };

  MailLoop();
  explicit MailLoop(Options options);
  // Polls waiting for a thread are dropped; running ones are waited for (each ends within the
  // IMAP limits, silent ones too).
  ~MailLoop();
  MailLoop(const MailLoop&) = delete;
  MailLoop& operator=(const MailLoop&) = delete;

  // One turn of the loop: starts the polls that are due and answers the wait until the next
  // one, at least a second and at most 15 minutes. `speedup` divides every interval and wait
  // (the loops' test seam); the answer is in the loop's time, before that division.
  std::chrono::seconds turn(db::Pool& pool, const master_key::Key& key, unsigned speedup = 1);

  // Waits until every poll started so far has ended.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvanta::mailbox
