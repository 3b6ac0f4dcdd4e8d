#pragma once
// The resident memory of this process, as the benchmarks measure it: a line of
// /proc/self/status and a reset of its high-water mark.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace korvanta::bench {

// A size line of /proc/self/status ("VmRSS:", "VmHWM:", "RssAnon:") in bytes; 0 when absent.
inline std::uint64_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field))) * 1024;
  return 0;
}

// Lets the high-water mark (VmHWM) start again from the present resident size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The highest anonymous resident size (RssAnon: the heap, whatever allocates it) above the size
// at its start, sampled every 5 ms while it lives; `peak_above_start` stops the sampling. The
// memory the allocator keeps from earlier work is given back first, so that the start is what
// the process holds, as on a fresh server, and earlier work does not hide the measured one's.
class AnonPeak {
 public:
  AnonPeak() : start_((::malloc_trim(0), status_bytes("RssAnon:"))), peak_(start_) {
    sampler_ = std::thread([this] {
      while (!done_) {
        peak_ = std::max<std::uint64_t>(peak_, status_bytes("RssAnon:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~AnonPeak() { stop(); }
  AnonPeak(const AnonPeak&) = delete;
  AnonPeak& operator=(const AnonPeak&) = delete;
  std::uint64_t peak_above_start() {
    stop();
    const std::uint64_t peak = peak_;
    return peak - std::min(peak, start_);
  }

 private:
  void stop() {
    done_ = true;
    if (sampler_.joinable()) sampler_.join();
    peak_ = std::max<std::uint64_t>(peak_, status_bytes("RssAnon:"));
  }
  std::uint64_t start_;
  std::atomic<std::uint64_t> peak_;
  std::atomic<bool> done_{false};
  std::thread sampler_;
};

}  // namespace korvanta::bench
