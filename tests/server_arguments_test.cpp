// The server binary's command line: the version and the usage are answered, anything else is
// refused, and neither starts anything in the directory it is run from.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "settings/rules.h"
#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using korvanta::testing::read_file;
using korvanta::testing::TempDir;

struct Finished {
  int status = -1;  // -1: still running after the wait, and ended by the test
  std::string out, err;
};

// Runs the binary with the arguments in cwd; its output goes to files elsewhere, so that cwd
// holds only what the binary itself writes there.
Finished run_binary(const fs::path& cwd, const fs::path& output_dir, std::vector<std::string> args) {
  std::string exe = korvanta::testing::server_executable().string();
  const std::string out_file = (output_dir / "stdout.txt").string();
  const std::string err_file = (output_dir / "stderr.txt").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{exe.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin", port = "PORT=0";
    char* envp[] = {path.data(), port.data(), nullptr};
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    ::execve(exe.c_str(), argv.data(), envp);
    ::_exit(127);
  }
  Finished run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (run.status == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  run.out = read_file(output_dir / "stdout.txt");
  run.err = read_file(output_dir / "stderr.txt");
  return run;
}

TEST(ServerArguments, VersionAndHelpAnswerAndEverythingElseIsRefusedWithoutStartingAnything) {
  const std::string version = "Korvanta " + std::string(korvanta::settings::kVersion) + "\n";
  TempDir output;
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage_on_stdout, usage_on_stderr;
    std::string out;
  };
  const Case cases[] = {
      {{"--version"}, 0, false, false, version},
      {{"--help"}, 0, true, false, ""},
      {{"--frobnicate"}, 2, false, true, ""},
      {{"-h"}, 2, false, true, ""},
      {{"--version", "--help"}, 2, false, true, ""},
      {{"--version=1"}, 2, false, true, ""},
      {{""}, 2, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    TempDir empty;
    const Finished run = run_binary(empty.path(), output.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (!c.usage_on_stdout) {
      EXPECT_EQ(run.out, c.out);
    }
    const std::string& usage = c.usage_on_stdout ? run.out : run.err;
    if (c.usage_on_stdout || c.usage_on_stderr) {
      EXPECT_TRUE(usage.starts_with("Usage: korvanta [--help | --version]")) << usage;
      for (const char* setting : {"DATABASE_URL", "PORT", "KORVANTA_BIND", "ADMIN_PASSWORD",
                                  "KORVANTA_TRUSTED_PROXIES", "KORVANTA_LOG"})
        EXPECT_NE(usage.find(setting), std::string::npos) << setting;
      EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 1);
    }
    if (!c.usage_on_stderr) {
      EXPECT_EQ(run.err, "");
    }
    // No database, no log, nothing at all.
    EXPECT_TRUE(fs::is_empty(empty.path()));
  }
}

}  // namespace
