#include "testing/stand_in.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "testing/paths.h"

extern char** environ;

namespace korvanta::testing {

namespace {

// Starts a program with its standard output on a pipe; answers its pid and the pipe's end.
pid_t spawn_with_output(std::vector<std::string> args, int& output) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  // These pointers refer to the strings in args, which must stay unchanged until the spawn
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or reading would never reach end of file.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  output = out[0];
  return pid;
}

}  // namespace

std::string tool_script(const std::string& name) {
  return (source_dir() / "tests/tools" / name).string();
}

StandIn::StandIn(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{kPython, tool_script(script)};
  argv.insert(argv.end(), args.begin(), args.end());
  int output = -1;
  pid_ = spawn_with_output(argv, output);
  std::string line;
  // The line may arrive in pieces, so reading goes on until a newline, a timeout, end of file or
  // an error.
  while (line.find('\n') == std::string::npos) {
    pollfd p{output, POLLIN, 0};
    if (poll(&p, 1, 20'000) <= 0) break;
    char buf[64];
    ssize_t n = read(output, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(output);
  // A constructor that throws gets no destructor call, so the child is stopped and reaped here.
  if (!line.starts_with("READY ")) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error(script + " did not start");
  }
  // "READY 40123" gives 40123: six characters are skipped and parsing stops at the newline.
  port_ = std::stoi(line.substr(6));
}

StandIn::~StandIn() {
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::string run_program(const std::vector<std::string>& args) {
  int output = -1;
  pid_t pid = spawn_with_output(args, output);
  std::string text;
  char buf[4096];
  // Output is drained before waiting, since a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(output, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(output);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const auto& a : args) command += (command.empty() ? "" : " ") + a;
    throw std::runtime_error("program failed: " + command);
  }
  return text;
}

}  // namespace korvanta::testing
