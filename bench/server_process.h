/*
 * Runs the server as a child process and measures it from outside. Constructing a Server spawns
 * the child on a free port, retries until a connection is accepted, logs in and keeps the session
 * id that every later request carries; destroying it stops the child and waits for its exit.
 * HeapSampler knows the child only by its pid and polls /proc from a thread of its own. Build it
 * once the Server is up and just before the job, since its baseline is read in its constructor,
 * and finish it while the child still runs.
 */
#pragma once
// The server binary started on a database file for a benchmark, in single-user mode on loopback
// with the local administrator's session, and a sampler of its anonymous memory.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "discarding_client.h"
#include "free_port.h"
#include "testing/http_client.h"

extern char** environ;

namespace korvanta::bench {

// The server binary on a database file, in single-user mode on loopback, with a session.
class Server {
 public:
  explicit Server(const std::string& db_path) : port_(free_port()) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (std::string extra : {"DATABASE_URL=sqlite:" + db_path, "PORT=" + std::to_string(port_),
                              std::string("KORVANTA_BIND=127.0.0.1"),
                              std::string("KORVANTA_LOG=error"),
                              std::string("KORVANTA_SINGLE_USER=1")})
      env_text.push_back(std::move(extra));
    std::vector<char*> envp;
    // These pointers lead into the strings of env_text, so that vector must be complete before
    // this loop and stay untouched until posix_spawn has returned.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = KORVANTA_EXE;
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start the server");
    // A throw from the client's constructor is taken as "not listening yet" and tried again every
    // 20 ms, for up to 120 s.
    for (auto t0 = std::chrono::steady_clock::now(); !conn_ && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120);) {
      try {
        conn_ = std::make_unique<testing::RawClient>(port_);
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (!conn_) throw std::runtime_error("the server did not start");
    conn_->set_receive_timeout(std::chrono::minutes(10));
    auto login = conn_->request(
        "POST /api/v1/auth/auto-login HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: 0\r\n\r\n");
    const auto at = login.body.find("\"session_id\":\"");
    if (login.status != 200 || at == std::string::npos)
      throw std::runtime_error("auto-login failed: " + login.body);
    // The marker is 14 characters long. In {"session_id":"abc"} it is found at 1, so the id starts
    // at 15, its closing quote is at 18, and 18 - 14 - 1 = 3 characters are taken.
    session_ = login.body.substr(at + 14, login.body.find('"', at + 14) - at - 14);
  }
  ~Server() {
    conn_.reset();
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would signal and wait for the same child a second time.
  Server(const Server&) = delete;

  std::string request_text(const std::string& method, const std::string& target,
                           const std::string& body = "", bool close = false) const {
    return method + " " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\nx-session-id: " + session_ +
           (close ? "\r\nconnection: close" : "") +
           "\r\ncontent-type: application/json\r\ncontent-length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // The answer's body; anything but 200 ends the benchmark.
  std::string call(const std::string& method, const std::string& target,
                   const std::string& body = "") {
    // 201 passes too. An error quotes at most 400 characters of the answer.
    auto r = conn_->request(request_text(method, target, body));
    if (r.status != 200 && r.status != 201)
      throw std::runtime_error(method + " " + target + ": " + std::to_string(r.status) + " " +
                               r.body.substr(0, 400));
    return std::move(r.body);
  }
  // A GET whose answer is read away and not kept; its time in ms.
  double get_discarding(const std::string& target) const {
    // Uses a connection of its own, closed after the answer, and leaves conn_ alone; the time
    // therefore includes connecting.
    const auto a = std::chrono::steady_clock::now();
    const int status = send_discarding(port_, request_text("GET", target, "", true));
    if (status != 200) throw std::runtime_error("GET " + target + ": " + std::to_string(status));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  }
  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  pid_t pid_ = 0;
  std::unique_ptr<testing::RawClient> conn_;
  std::string session_;
};

// The server's anonymous resident memory, sampled every 5 ms while a job runs; the most above
// what it held before the job, in MiB.
class HeapSampler {
 public:
  explicit HeapSampler(pid_t pid) : path_("/proc/" + std::to_string(pid) + "/status") {
    start_ = read();
    thread_ = std::thread([this] {
      while (!stop_) {
        // Only this thread writes peak_, so loading, comparing and storing in separate steps loses
        // no update.
        peak_ = std::max(peak_.load(), read());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~HeapSampler() { finish(); }
  double finish() {
    // Only the first call stops and joins the thread; later ones, the destructor's included, just
    // compute the figure again.
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    // From kB to MiB: a start of 51200 and a peak of 153600 give 100.0. A peak below the start
    // gives 0.
    return static_cast<double>(std::max<std::int64_t>(0, peak_ - start_)) / 1024.0;
  }

 private:
  // Yields 0 if the file cannot be opened or has no such line, as after the process has ended;
  // that never raises the peak.
  std::int64_t read() const {
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("RssAnon:")) return std::stoll(line.substr(8));  // kB
    return 0;
  }
  std::string path_;
  std::int64_t start_ = 0;
  std::atomic<std::int64_t> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace korvanta::bench
