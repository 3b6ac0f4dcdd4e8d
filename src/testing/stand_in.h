#pragma once
// A stand-in for an outside service: a python3 script from tests/tools that listens on a free
// loopback port and prints "READY <port>" once it does. Started by the constructor (which throws
// when the script does not report ready within 20 s) and stopped with the object.

#include <sys/types.h>

#include <string>

namespace korvanta::testing {

class StandIn {
 public:
  // `script`: the file name below tests/tools.
  explicit StandIn(const std::string& script);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace korvanta::testing
