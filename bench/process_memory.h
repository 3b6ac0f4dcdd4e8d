#pragma once
// The resident memory of this process, as the benchmarks measure it: a line of
// /proc/self/status and a reset of its high-water mark.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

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

}  // namespace korvanta::bench
