#pragma once
// A stand-in for an outside service: a python3 script from tests/tools that listens on a free
// loopback port and prints "READY <port>" once it does. Started by the constructor (which throws
// when the script does not report ready within 20 s) and stopped with the object.

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvanta::testing {

class StandIn {
 public:
  // `script`: the file name below tests/tools; `args` follow it on the command line.
  explicit StandIn(const std::string& script, const std::vector<std::string>& args = {});
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// The system interpreter, which the Debian python3-* modules the tools need belong to.
inline const char* const kPython = "/usr/bin/python3";

// The path of a file below tests/tools.
std::string tool_script(const std::string& name);

// Runs a program (argv, no shell) to its end; answers its standard output. Throws when it
// cannot start or ends other than with status 0.
std::string run_program(const std::vector<std::string>& args);

}  // namespace korvanta::testing
