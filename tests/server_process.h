#pragma once
// The built server as a child process: started in a directory of its own with exactly the
// environment given (its output in output.txt there), stopped with SIGTERM.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/paths.h"

namespace korvanta::testing {

inline pid_t spawn_server(const std::filesystem::path& dir,
                          const std::map<std::string, std::string>& env) {
  std::vector<std::string> kv;
  for (const auto& [k, v] : env) kv.push_back(k + "=" + v);
  std::string exe = server_executable().string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> envp;
    for (auto& s : kv) envp.push_back(s.data());
    envp.push_back(nullptr);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int out = ::open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    char* argv[] = {exe.data(), nullptr};
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

inline void stop_server(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace korvanta::testing
