/*
 * Keeps the calling thread's watch in a thread-local pointer. WatchSilence and TimedCommand each
 * save what stood before and put it back when destroyed, so they nest and must end in reverse
 * order on the thread that made them.
 */
#include "mailbox/server_silence.h"

#include <algorithm>

namespace korvanta::mailbox {

namespace {
thread_local SilenceWatch* current_watch = nullptr;
}  // namespace

void SilenceWatch::tell() {
  if (told_) return;
  // Set before the call, so a slow() that leads back here does not run twice.
  told_ = true;
  if (slow) slow();
}

SilenceWatch::Clock::time_point SilenceWatch::slow_at(Clock::time_point began) const {
  const auto quiet = began + after;
  if (command_since_ == Clock::time_point::max()) return quiet;
  // By the defaults, a wait begun 4.8 s into a command turns slow at 5.0 s, not at 5.3 s.
  return std::min(quiet, command_since_ + command);
}

WatchSilence::WatchSilence(SilenceWatch& watch) : outer_(current_watch) { current_watch = &watch; }

WatchSilence::~WatchSilence() { current_watch = outer_; }

TimedCommand::TimedCommand() : watch_(current_watch) {
  if (!watch_) return;
  outer_ = watch_->command_since_;
  // A command inside another (the opening's login) is timed as part of the outer one.
  if (outer_ == SilenceWatch::Clock::time_point::max())
    watch_->command_since_ = SilenceWatch::Clock::now();
}

TimedCommand::~TimedCommand() {
  if (watch_) watch_->command_since_ = outer_;
}

SilenceWatch* silence_watch() { return current_watch; }

}  // namespace korvanta::mailbox
