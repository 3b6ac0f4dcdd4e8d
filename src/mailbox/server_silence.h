#pragma once
// Telling a thread's owner that the mail server it waits on has turned slow. The mail loop
// watches its poll threads: once one wait on a server (for the connection, the handshake, an
// answer or room to write) has lasted `after` with nothing arriving, or a command (the opening
// counts as one) has run `command` without its answer being complete, `slow()` is called on the
// waiting thread, once for the whole poll. The loop then no longer counts the poll among those
// that work, for the rest of it: a server that trickles its answers holds no more of the loop
// than one that is silent. A thread without a watch just waits.

#include <chrono>
#include <functional>

namespace korvanta::mailbox {

struct SilenceWatch {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds after{500};
  std::chrono::milliseconds command{5'000};
  std::function<void()> slow;

  // Whether slow() was called.
  bool told() const { return told_; }
  // Calls slow() unless it was called before.
  void tell();
  // When a wait that began at `began` turns the poll slow.
  Clock::time_point slow_at(Clock::time_point began) const;

 private:
  friend class TimedCommand;
  bool told_ = false;
  Clock::time_point command_since_ = Clock::time_point::max();
};

// Watches the calling thread's waits on mail servers while it lives.
class WatchSilence {
 public:
  explicit WatchSilence(SilenceWatch& watch);
  ~WatchSilence();
  WatchSilence(const WatchSilence&) = delete;
  WatchSilence& operator=(const WatchSilence&) = delete;

 private:
  SilenceWatch* outer_;
};

// A command under way on the calling thread, from its sending to its complete answer; the
// watch of the thread, if any, times it.
class TimedCommand {
 public:
  TimedCommand();
  ~TimedCommand();
  TimedCommand(const TimedCommand&) = delete;
  TimedCommand& operator=(const TimedCommand&) = delete;

 private:
  SilenceWatch* watch_;
  SilenceWatch::Clock::time_point outer_{};
};

// The calling thread's watch, or null.
SilenceWatch* silence_watch();

}  // namespace korvanta::mailbox
