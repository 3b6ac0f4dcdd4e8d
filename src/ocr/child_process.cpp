#include "ocr/child_process.h"
#include "db/temp_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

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

// The programs running now, so that an orderly stop can end them: one that outlived the server
// would hold what it inherited and run on for nothing. A child stays listed until it has been
// waited for, so a pid on the list is never one the system has given to another process.
struct Running {
  std::mutex mutex;
  std::set<pid_t> pids;   // under mutex
  bool ended = false;     // under mutex: the server is stopping, no program starts any more
};
Running& running() {
  static Running r;
  return r;
}

// A value of the server's own environment, when set and not empty.
std::optional<std::string> own_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::vector<std::string> child_environment(const fs::path& run_folder) {
  std::vector<std::string> env;
  env.push_back("PATH=" + own_env("PATH").value_or("/usr/local/bin:/usr/bin:/bin"));
  env.push_back("LANG=C.UTF-8");
  env.push_back("LC_ALL=C.UTF-8");
  for (const char* name : {"TESSDATA_PREFIX", "OMP_THREAD_LIMIT"})
    if (auto v = own_env(name)) env.push_back(std::string(name) + "=" + *v);
  // What the program keeps for itself goes to its own folder, emptied with it, rather than to
  // the system's temporary folder.
  if (!run_folder.empty()) env.push_back("TMPDIR=" + run_folder.string());
  return env;
}

void end_running_children() {
  auto& r = running();
  std::lock_guard lock(r.mutex);
  r.ended = true;
  for (const pid_t pid : r.pids) ::kill(pid, SIGKILL);
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::string exit_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("wait status: {}", status);
}

core::Result<WorkDir> WorkDir::make() {
  std::string pattern = (db::temp_folder() / "korvanta-ocr-XXXXXX").string();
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
  const std::vector<std::string> env_text = child_environment(options.cwd);
  std::vector<char*> envp;
  for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = 0;
  {
    SpawnActions fa;
    // Each action's own failure (out of memory) fails the start: a child without its own
    // directory would run in the server's, one without the closing would hold its sockets.
    if (!options.cwd.empty())
      rc = posix_spawn_file_actions_addchdir_np(&fa.actions, options.cwd.c_str());
    if (rc == 0)
      rc = options.stdin_fd >= 0
               ? posix_spawn_file_actions_adddup2(&fa.actions, options.stdin_fd, 0)
               : posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, out[1], 1);
    if (rc == 0)
      rc = options.capture_err
               ? posix_spawn_file_actions_adddup2(&fa.actions, err[1], 2)
               : posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);
    // Only the three standard descriptors go with it: the listening socket, client connections
    // and database files stay the server's whatever flags they were opened with.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
    if (rc == 0) {
      auto& r = running();
      std::lock_guard lock(r.mutex);
      if (r.ended) {
        rc = ECANCELED;
      } else {
        rc = ::posix_spawnp(&pid, path.c_str(), &fa.actions, nullptr, argv.data(), envp.data());
        if (rc == 0) r.pids.insert(pid);
      }
    }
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
  // Waited for without being reaped first, so that the stop never signals a pid that is free.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    auto& r = running();
    std::lock_guard lock(r.mutex);
    r.pids.erase(pid);
  }
  while (::waitpid(pid, &f.wait_status, 0) < 0 && errno == EINTR) {
  }
  return f;
}

}  // namespace korvanta::ocr::engine::detail

namespace korvanta::ocr::engine {

void end_running_programs() { detail::end_running_children(); }

}  // namespace korvanta::ocr::engine
