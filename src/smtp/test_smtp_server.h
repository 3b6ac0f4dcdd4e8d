#pragma once
// Test support: the real SMTP server of tests/tools/smtp_test_server.py (aiosmtpd) on a free
// loopback port, and what the email parser reads back from the messages it received. Used only
// by *_test.cpp files.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool_testing.h"

#include "testing/paths.h"

extern char** environ;

namespace korvanta::smtp::testing {

inline std::string python() {
  // The system interpreter: it is the one the Debian aiosmtpd package belongs to.
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline std::string server_script() {
  return (korvanta::testing::source_dir() / "tests/tools/smtp_test_server.py").string();
}

// Starts a program with its standard output on a pipe; answers its pid and the pipe's end.
inline pid_t spawn_with_output(std::vector<std::string> args, int& output) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  output = out[0];
  return pid;
}

// Runs a program to its end; answers its standard output. Throws when it fails.
inline std::string run_program(std::vector<std::string> args) {
  int output = -1;
  pid_t pid = spawn_with_output(args, output);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(output, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(output);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("program failed: " + args[0] + " " + args[1]);
  return text;
}

// A test CA and a server certificate for "localhost" (not for 127.0.0.1) in a directory.
class TestCertificates {
 public:
  TestCertificates() { run_program({python(), server_script(), "--make-certs", dir_.path()}); }
  std::string ca() const { return dir_.file("ca.pem"); }
  std::string cert() const { return dir_.file("server.pem"); }
  std::string key() const { return dir_.file("server.key"); }

 private:
  db::testing::TempDir dir_;
};

// One server process with the given options ("--tls", "ssl", "--auth", "login", ...), stopped
// with the object.
class SmtpServer {
 public:
  explicit SmtpServer(std::vector<std::string> options) {
    std::vector<std::string> args{python(), server_script(), "--out", out_.path().string()};
    args.insert(args.end(), options.begin(), options.end());
    int output = -1;
    pid_ = spawn_with_output(args, output);
    // Wait for "READY <port>".
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
      pollfd p{output, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[256];
      ssize_t n = read(output, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(output);
    if (!line.starts_with("READY ")) {
      stop();
      throw std::runtime_error("the SMTP test server did not start (is python3-aiosmtpd installed?)");
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(6)));
  }
  ~SmtpServer() { stop(); }
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  std::uint16_t port() const { return port_; }

  // The file the n-th received message (from 1) was stored in, with its raw content in base64.
  std::filesystem::path message_file(int n) const {
    return out_.path() / ("message-" + std::to_string(n) + ".json");
  }

  // The messages received so far, as the email parser reads them.
  std::vector<nlohmann::json> messages() const {
    std::vector<nlohmann::json> out;
    for (int n = 1;; ++n) {
      auto file = out_.path() / ("message-" + std::to_string(n) + ".json");
      if (!std::filesystem::exists(file)) break;
      out.push_back(nlohmann::json::parse(
          run_program({python(), server_script(), "--inspect", file.string()})));
    }
    return out;
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
  }

  db::testing::TempDir out_;
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
};

// A received message's decoded body with its line ends as written (CRLF read as LF).
inline std::string body_text(const nlohmann::json& message) {
  const std::string hex = message["body_hex"];
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

}  // namespace korvanta::smtp::testing
