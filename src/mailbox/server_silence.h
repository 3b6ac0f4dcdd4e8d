#pragma once
// Telling a thread's owner that the mail server it waits on has gone quiet. The mail loop
// watches its poll threads: once one wait on a server (for the connection, the handshake, an
// answer or room to write) has lasted `after` with nothing arriving, `told(true)` is called on
// the waiting thread, and `told(false)` when that wait ends, however it ends. The loop then no
// longer counts the poll as working while its server is silent. A thread without a watch just
// waits.

#include <chrono>
#include <functional>

namespace korvanta::mailbox {

struct SilenceWatch {
  std::chrono::milliseconds after{500};
  std::function<void(bool quiet)> told;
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

// The calling thread's watch, or null.
SilenceWatch* silence_watch();

}  // namespace korvanta::mailbox
