#pragma once
// Child processes of the OCR engines: the `tesseract` program and the PDF text reader. Each is
// started with posix_spawn (never a fork of the threaded server), with an argument vector and
// no shell, in a private directory of its own, and killed when it outlives its deadline. A
// child holds only its standard input, output and error and an environment of its own; an
// orderly stop of the server ends every child still running.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace korvanta::ocr::engine::detail {

using Clock = std::chrono::steady_clock;

// A private directory for one run's files, removed with them whatever the outcome. It lies in
// the server's own temporary folder (db::temp_folder), which the next start empties of any a
// killed process left.
class WorkDir {
 public:
  static core::Result<WorkDir> make();
  WorkDir(WorkDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit WorkDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

struct ChildOptions {
  Clock::time_point deadline;
  // The working directory; the child never runs in the server's own.
  std::filesystem::path cwd;
  // Standard input: this descriptor (the child gets a copy), else /dev/null.
  int stdin_fd = -1;
  // Standard output beyond this many bytes kills the child (`out_overflow`).
  std::size_t max_out = std::numeric_limits<std::size_t>::max();
  // Standard error is captured, else it goes to /dev/null.
  bool capture_err = true;
};

struct Finished {
  int wait_status = 0;
  bool timed_out = false;
  bool out_overflow = false;
  std::string out, err;
};

// Runs the program (a name without a slash is looked up on the PATH) and waits for it. The
// error is the reason it could not be started, as the operating system words it; a working
// directory that cannot be entered is such a reason.
core::Result<Finished> run_child(const std::string& program, const std::vector<std::string>& args,
                                 const ChildOptions& options);

// The environment every child gets: PATH, a UTF-8 locale, and tesseract's data folder
// (TESSDATA_PREFIX) and thread limit (OMP_THREAD_LIMIT) when the server has them, and TMPDIR
// naming its run folder (when it has one); nothing else of the server's settings or secrets.
std::vector<std::string> child_environment(const std::filesystem::path& run_folder);

// Ends (SIGKILL) every child still running, and starts none from now on: the server is stopping,
// and a program left behind would outlive it.
void end_running_children();

std::string errno_text(int e);
// "exit status: 1", "signal: 9".
std::string exit_text(int wait_status);

}  // namespace korvanta::ocr::engine::detail
