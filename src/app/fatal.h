#pragma once
#include <string_view>

namespace korvanta::app {

// Ends the process the way every start-up stop does: "{message}: {error}" as an error event in
// the log, flushed, and on standard error, then exit status 101. Nothing done earlier is undone.
[[noreturn]] void fatal(std::string_view message, std::string_view error);

}  // namespace korvanta::app
