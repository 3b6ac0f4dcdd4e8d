#include "mailbox/server_silence.h"

namespace korvanta::mailbox {

namespace {
thread_local SilenceWatch* current_watch = nullptr;
}  // namespace

WatchSilence::WatchSilence(SilenceWatch& watch) : outer_(current_watch) { current_watch = &watch; }

WatchSilence::~WatchSilence() { current_watch = outer_; }

SilenceWatch* silence_watch() { return current_watch; }

}  // namespace korvanta::mailbox
