#include "ocr/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

extern char** environ;

namespace korvanta::ocr::engine::detail {

namespace fs = std::filesystem;

namespace {

core::DomainError start_fault(int e) { return core::DomainError::internal(errno_text(e)); }

// posix_spawn's actions and attributes, released whatever happens.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

void close_pair(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) ::close(fds[i]);
}

}  // namespace

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::string exit_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("wait status: {}", status);
}

core::Result<WorkDir> WorkDir::make() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/korvanta-ocr-XXXXXX";
  if (!::mkdtemp(pattern.data())) return core::fail(start_fault(errno));
  return WorkDir(pattern);
}

WorkDir::~WorkDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

core::Result<Finished> run_child(const std::string& program, const std::vector<std::string>& args,
                                 const ChildOptions& options) {
  if (program.empty()) return core::fail(start_fault(ENOENT));
  // The child starts in its own directory: a relative path names the program from ours.
  std::string path = program;
  if (program.find('/') != std::string::npos && !fs::path(program).is_absolute()) {
    std::error_code ec;
    path = fs::absolute(program, ec).string();
    if (ec) return core::fail(start_fault(ec.value()));
  }
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return core::fail(start_fault(errno));
  if (options.capture_err && ::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    close_pair(out);
    return core::fail(start_fault(e));
  }
  pid_t pid = 0;
  int rc = 0;
  {
    SpawnActions fa;
    if (!options.cwd.empty())
      posix_spawn_file_actions_addchdir_np(&fa.actions, options.cwd.c_str());
    if (options.stdin_fd >= 0)
      posix_spawn_file_actions_adddup2(&fa.actions, options.stdin_fd, 0);
    else
      posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.actions, out[1], 1);
    if (options.capture_err)
      posix_spawn_file_actions_adddup2(&fa.actions, err[1], 2);
    else
      posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    rc = ::posix_spawnp(&pid, path.c_str(), &fa.actions, nullptr, argv.data(), environ);
  }
  ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    if (err[0] >= 0) ::close(err[0]);
    return core::fail(start_fault(rc));
  }
  Finished f;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&f.out, &f.err};
  int open = options.capture_err ? 2 : 1;
  char buf[16384];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(options.deadline -
                                                                            Clock::now())
                          .count();
    if (left <= 0) {
      f.timed_out = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
    if (f.out.size() > options.max_out) {
      f.out_overflow = true;
      break;
    }
  }
  if (f.timed_out || f.out_overflow) ::kill(pid, SIGKILL);
  for (auto& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  while (::waitpid(pid, &f.wait_status, 0) < 0 && errno == EINTR) {
  }
  return f;
}

}  // namespace korvanta::ocr::engine::detail
