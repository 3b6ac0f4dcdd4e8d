// The server executable. Its settings come from config.env and the environment; the command
// line only asks for the version or the usage (app/main_arguments.h).
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/main_arguments.h"
#include "app/start_server.h"

int main(int argc, char** argv) {
  using korvanta::app::CommandLine;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (korvanta::app::read_command_line(args)) {
    case CommandLine::Version:
      std::puts(korvanta::app::version_line().c_str());
      return 0;
    case CommandLine::Help:
      std::puts(korvanta::app::usage_line().c_str());
      return 0;
    case CommandLine::Refused:
      std::fputs((korvanta::app::usage_line() + "\n").c_str(), stderr);
      return 2;
    case CommandLine::Serve:
      break;
  }
  korvanta::app::start_server();
  return 0;
}
