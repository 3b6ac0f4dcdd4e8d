// The restart: a detached helper (double fork, setsid) waits 2.5 s, for this process to have
// ended, and for the database's locks that this process held to be free, then executes the same
// program with the same arguments, environment and working directory; meanwhile this process
// ends through its orderly stop (running requests finished, loops stopped, queued audit entries
// written, the write-ahead log checkpointed) with exit status 0. The successor thus never opens
// the database, or activates a pending restore, while this process still writes to it, and
// finds the locks free: the end of the pipe and the release of the locks come from the same
// exit, in no order of their own.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/database_path.h"
#include "settings/handlers.h"

extern char** environ;

namespace korvanta::settings {

namespace {

std::shared_ptr<spdlog::logger> restart_log() {
  static auto l = core::logger("korvanta_api::routes::settings");
  return l;
}

// The arguments the process was started with, NUL-separated in /proc/self/cmdline.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Waits, at most 30 s, until the file's exclusive lock is free, taking it and letting it go at
// once on a file description of the helper's own (the successor must not inherit it). Only
// async-signal-safe calls: it runs in the forked helper. A lock still held then (another
// server took it) is the successor's to report.
void wait_for_lock_of(const char* file, int flags) {
  const int fd = ::open(file, flags | O_CLOEXEC);
  if (fd < 0) return;
  for (int i = 0; i < 300 && ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++i) {
    struct timespec pause{0, 100'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::close(fd);
}

}  // namespace

void spawn_restart_helper(const std::string& exe_path, const std::string& database_file) {
  // Everything the helper needs is built before the fork: after it, only async-signal-safe
  // calls are made.
  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.push_back(exe_path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* exe = "/proc/self/exe";
  const std::string lock_file = db::lock_file_of(database_file);
  // This process holds the write end until it ends; the helper reads the other end to its end
  // of file, which comes only then.
  int alive[2];
  if (::pipe2(alive, O_CLOEXEC) != 0) {
    restart_log()->warn("restart helper spawn failed: {}", std::strerror(errno));
    return;
  }

  pid_t child = ::fork();
  if (child < 0) {
    restart_log()->warn("restart helper spawn failed: {}", std::strerror(errno));
    ::close(alive[0]);
    ::close(alive[1]);
    return;
  }
  if (child == 0) {
    ::setsid();
    pid_t helper = ::fork();
    if (helper != 0) ::_exit(helper < 0 ? 1 : 0);
    // The helper: holds none of the server's sockets or files while it waits, only the read end
    // of the pipe, as descriptor 3.
    if (alive[0] != 3 && ::dup2(alive[0], 3) < 0) ::_exit(1);
    ::syscall(SYS_close_range, 4U, ~0U, 0U);
    struct timespec wait{2, 500'000'000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    char byte;
    while (::read(3, &byte, 1) != 0 && errno == EINTR) {
    }
    ::close(3);
    // Both locks of the database: the lock file beside it, and the file's own, reached
    // through links as the successor's start reaches it.
    wait_for_lock_of(lock_file.c_str(), O_RDWR | O_NOFOLLOW);
    wait_for_lock_of(database_file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    ::execve(exe, argv.data(), environ);
    ::_exit(127);
  }
  ::close(alive[0]);  // the write end stays open for the rest of this process's life
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    restart_log()->warn("restart helper spawn failed: {}", "fork of the helper failed");
    return;
  }
  restart_log()->info("restart helper spawned via fork ({})", exe_path);
}

core::Result<RestartAnswer> restart_app(const routes::Call& call) {
  restart_log()->info("restart_app: admin requested process restart");
  std::error_code ec;
  std::optional<std::string> exe;
  if (auto p = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) exe = p.string();
  // The pool's file is absolute: the helper finds the locks whatever its working directory.
  std::thread([exe, database_file = call.state.pool.path()] {
    if (exe) spawn_restart_helper(*exe, database_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    restart_log()->info("restart_app: exiting now");
    // The termination path writes queued audit entries, checkpoints the database and exits 0.
    ::kill(::getpid(), SIGTERM);
  }).detach();
  return RestartAnswer{"restarting",
                       "Server-proces sluit af; zelf-respawn-helper is gestart. UI ververst "
                       "zichzelf zodra de server weer reageert."};
}

}  // namespace korvanta::settings
