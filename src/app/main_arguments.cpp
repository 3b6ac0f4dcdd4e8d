/*
 * Maps the arguments after the program name to one CommandLine value and builds the texts that
 * main prints for it; nothing here prints or exits.
 */
#include "app/main_arguments.h"

#include <fmt/format.h>

#include "settings/rules.h"

namespace korvanta::app {

std::string version_line() { return fmt::format("Korvanta {}", settings::kVersion); }

std::string usage_line() {
  return "Usage: korvanta [--help | --version]. The server takes its settings from config.env "
         "or the environment: DATABASE_URL, PORT, KORVANTA_BIND, ADMIN_PASSWORD, "
         "KORVANTA_SINGLE_USER, KORVANTA_CORS_ORIGINS, KORVANTA_TRUSTED_PROXIES, STATIC_DIR, "
         "DOCS_DIR, KORVANTA_LOG, NO_COLOR, KORVANTA_LOOP_SPEEDUP, KORVANTA_PROVIDER_TIMEOUT_MS.";
}

// The program name is already cut off: "korvanta --help" arrives as one element. Matches are
// exact, so "--Help" is refused.
CommandLine read_command_line(std::span<const std::string_view> args) {
  if (args.empty()) return CommandLine::Serve;
  // One argument at most: "--version --frobnicate" is as wrong as "--frobnicate" alone.
  if (args.size() == 1 && args[0] == "--version") return CommandLine::Version;
  if (args.size() == 1 && args[0] == "--help") return CommandLine::Help;
  return CommandLine::Refused;
}

}  // namespace korvanta::app
