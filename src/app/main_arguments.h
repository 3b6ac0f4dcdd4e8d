#pragma once
// The server's command line. Everything it runs on comes from config.env and the environment;
// the only arguments ask what the binary is, and are answered before config.env, logging or the
// database are looked at, so that asking writes nothing and binds nothing.

#include <span>
#include <string>
#include <string_view>

namespace korvanta::app {

// "Korvanta {version}".
std::string version_line();
// One line: the two arguments and the environment settings the server reads.
std::string usage_line();

// What the command line asks for.
enum class CommandLine {
  Serve,    // no argument: start the server
  Version,  // --version: the version line on standard output, exit 0
  Help,     // --help: the usage line on standard output, exit 0
  Refused,  // anything else: the usage line on standard error, exit 2
};
CommandLine read_command_line(std::span<const std::string_view> args);

}  // namespace korvanta::app
