#include "http/static_files.h"

#include "core/encoding.h"
#include "core/text.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "http/compression.h"

namespace korvanta::http {

namespace fs = std::filesystem;
namespace {


// The relative file path of a request path, or nullopt when the path could leave the root.
std::optional<fs::path> confined_relative(std::string_view raw) {
  const std::string decoded = core::percent_decode(raw);
  fs::path rel;
  std::string_view rest = decoded;
  for (;;) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg == "..") return std::nullopt;
    if (seg.find('\0') != std::string_view::npos || seg.find('\\') != std::string_view::npos)
      return std::nullopt;
    if (!seg.empty() && seg != ".") rel /= fs::path(std::string(seg));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return rel;
}

bool inside(const fs::path& root, const fs::path& file) {
  auto r = root.begin(), f = file.begin();
  for (; r != root.end(); ++r, ++f)
    if (f == file.end() || *r != *f) return false;
  return true;
}

Response not_found() { return Response(404); }

// A file descriptor closed on scope exit.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  explicit operator bool() const { return fd >= 0; }
};

// Opens name below dir without following any symlink and without leaving dir. Opened for reading
// without blocking, so that a FIFO cannot stall the caller. errno tells why it failed: ELOOP or
// EXDEV when a symlink or the root's edge was met, ENOSYS without kernel support.
Fd open_beneath(int dir, const char* name) {
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return Fd(static_cast<int>(::syscall(SYS_openat2, dir, name, &how, sizeof how)));
}

// Reads the whole file from its start (by position, so that other readers of the same open
// file are not disturbed); false on a read error.
bool read_all(int fd, std::size_t size_hint, std::string& out) {
  out.resize(size_hint);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) out.resize(out.size() + 4096);
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return true;
}

// Files up to this size are kept in memory; larger ones are sent from disk in chunks.
constexpr std::size_t kCacheFileLimit = 1024 * 1024;
constexpr std::size_t kCacheTotalLimit = 64 * 1024 * 1024;
// Larger files than this are never compressed (identity is always a valid answer).
constexpr std::size_t kCompressFileLimit = 32 * 1024 * 1024;

using Body = std::shared_ptr<const std::string>;

// Out of descriptors or memory: the file may well exist, it just cannot be opened now.
bool transient_open_error(int err) {
  return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS;
}

// Must not be cached: the same request succeeds once descriptors are free again.
Response unavailable(int err) {
  static std::atomic<std::int64_t> last_warning{std::numeric_limits<std::int64_t>::min()};
  const std::int64_t now = std::time(nullptr);
  std::int64_t last = last_warning.load();
  if (now - last >= 60 && last_warning.compare_exchange_strong(last, now))
    core::logger("korvanta::http::static_files")
        ->warn("Cannot open static files ({}); answering 503 until resources are free",
               std::strerror(err));
  Response res(503);
  res.set_header("cache-control", "no-store");
  return res;
}

}  // namespace

struct StaticDir::Cache {
  struct Entry {
    off_t size;
    timespec mtime, ctime;
    Body body;
    std::array<Body, 3> packed;  // by Encoding
  };
  using Key = std::pair<dev_t, ino_t>;
  std::mutex mutex;
  std::map<Key, Entry> files;
  std::size_t bytes = 0;

  static bool same(const Entry& e, const struct stat& st) {
    return e.size == st.st_size && e.mtime.tv_sec == st.st_mtim.tv_sec &&
           e.mtime.tv_nsec == st.st_mtim.tv_nsec && e.ctime.tv_sec == st.st_ctim.tv_sec &&
           e.ctime.tv_nsec == st.st_ctim.tv_nsec;
  }

  // The cached entry's body (and packed form for e) when it still describes the file.
  std::pair<Body, Body> find(const struct stat& st, std::optional<Encoding> e) {
    std::lock_guard lock(mutex);
    auto it = files.find({st.st_dev, st.st_ino});
    if (it == files.end() || !same(it->second, st)) return {};
    return {it->second.body, e ? it->second.packed[static_cast<int>(*e)] : nullptr};
  }

  void store(const struct stat& st, Body body, std::optional<Encoding> e, Body packed) {
    if (body->size() > kCacheFileLimit || recently_changed(st)) return;
    std::lock_guard lock(mutex);
    Key key{st.st_dev, st.st_ino};
    auto it = files.find(key);
    if (it != files.end() && !same(it->second, st)) {
      bytes -= weight(it->second);
      files.erase(it);
      it = files.end();
    }
    if (it == files.end()) {
      if (bytes + body->size() > kCacheTotalLimit) {  // rarely reached: start over
        files.clear();
        bytes = 0;
      }
      it = files.emplace(key, Entry{st.st_size, st.st_mtim, st.st_ctim, body, {}}).first;
      bytes += body->size();
    }
    if (e && packed && !it->second.packed[static_cast<int>(*e)]) {
      it->second.packed[static_cast<int>(*e)] = packed;
      bytes += packed->size();
    }
  }

  // File times tick coarsely: a file changed within the last moments could change again without
  // its times moving, so it is not kept until it has been still for a while.
  static bool recently_changed(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) < 2;
  }

  static std::size_t weight(const Entry& e) {
    std::size_t n = e.body ? e.body->size() : 0;
    for (const auto& p : e.packed)
      if (p) n += p->size();
    return n;
  }

  // Keeps a compressed form of a file too large to keep itself (the entry has no body).
  void store_packed(const struct stat& st, Encoding e, Body packed) {
    if (recently_changed(st)) return;
    std::lock_guard lock(mutex);
    Key key{st.st_dev, st.st_ino};
    auto it = files.find(key);
    if (it != files.end() && !same(it->second, st)) {
      bytes -= weight(it->second);
      files.erase(it);
      it = files.end();
    }
    if (it == files.end()) {
      if (bytes + packed->size() > kCacheTotalLimit) {
        files.clear();
        bytes = 0;
      }
      it = files.emplace(key, Entry{st.st_size, st.st_mtim, st.st_ctim, nullptr, {}}).first;
    }
    if (!it->second.packed[static_cast<int>(e)]) {
      it->second.packed[static_cast<int>(e)] = std::move(packed);
      bytes += it->second.packed[static_cast<int>(e)]->size();
    }
  }

  // Large files are compressed on a thread of their own, one at a time, so that no request
  // waits for it; until the compressed form is kept, the file goes out as it is.
  struct Job {
    Fd file;
    struct stat st;
    Encoding e;
  };
  std::deque<Job> jobs;
  std::set<std::tuple<dev_t, ino_t, int>> queued;
  std::condition_variable wake;
  bool stopping = false;
  std::thread compressor;

  void compress_later(int fd, const struct stat& st, Encoding e) {
    std::lock_guard lock(mutex);
    if (stopping || !queued.insert({st.st_dev, st.st_ino, static_cast<int>(e)}).second) return;
    Fd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!own) {
      queued.erase({st.st_dev, st.st_ino, static_cast<int>(e)});
      return;
    }
    jobs.push_back(Job{std::move(own), st, e});
    if (!compressor.joinable()) compressor = std::thread([this] { compress_loop(); });
    wake.notify_one();
  }

  void compress_loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      if (stopping) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      std::string data;
      struct stat after{};
      if (read_all(job.file.fd, static_cast<std::size_t>(job.st.st_size), data) &&
          ::fstat(job.file.fd, &after) == 0 && same(Entry{job.st.st_size, job.st.st_mtim,
                                                          job.st.st_ctim, nullptr, {}}, after)) {
        auto packed = std::make_shared<const std::string>(http::compress(job.e, data));
        if (!packed->empty()) store_packed(job.st, job.e, std::move(packed));
      }
      lock.lock();
      queued.erase({job.st.st_dev, job.st.st_ino, static_cast<int>(job.e)});
    }
  }

  ~Cache() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (compressor.joinable()) compressor.join();
  }
};

std::string_view content_type_for(const fs::path& file) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".css", "text/css"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".json", "application/json"},
      {".map", "application/json"},  {".txt", "text/plain"},
      {".md", "text/markdown"},      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},      {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".pdf", "application/pdf"},   {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
  };
  const std::string ext = core::ascii_lower(file.extension().string());
  for (const auto& [e, type] : table)
    if (e == ext) return type;
  return "application/octet-stream";
}

StaticDir::StaticDir(fs::path root) : root_(std::move(root)), cache_(std::make_unique<Cache>()) {}
StaticDir::~StaticDir() = default;

Response StaticDir::serve(std::string_view path, const Request& req, bool compress) const {
  if (req.method() != "GET" && req.method() != "HEAD") {
    Response res(405);
    res.set_header("allow", "GET,HEAD");
    return res;
  }
  auto rel = confined_relative(path);
  if (!rel) return not_found();
  auto redirect_to_directory = [&req] {
    // Relative links inside the directory's index need the trailing slash.
    // Built from the collapsed path: a location starting with "//" would name another host.
    Response res(307);
    std::string location;
    for (char c : req.path())
      if (c != '/' || !location.ends_with('/')) location += c;
    if (!location.starts_with('/')) location.insert(location.begin(), '/');
    if (!location.ends_with('/')) location += '/';
    if (req.has_query()) location.append("?").append(req.query());
    res.set_header("location", location);
    return res;
  };

  // The usual case: a path without symlinks, opened below the root in one step.
  Fd file;
  fs::path name = *rel;  // the name the content type comes from
  bool fast = false;
  Fd root(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return transient_open_error(errno) ? unavailable(errno) : not_found();
  file = open_beneath(root.fd, rel->empty() ? "." : rel->c_str());
  int open_error = file ? 0 : errno;
  struct stat st{};
  if (file) {
    if (::fstat(file.fd, &st) != 0) return not_found();
    if (S_ISDIR(st.st_mode)) {
      if (!path.ends_with('/')) return redirect_to_directory();
      Fd index = open_beneath(file.fd, "index.html");
      open_error = index ? 0 : errno;
      file = std::move(index);
      name /= "index.html";
      if (file && ::fstat(file.fd, &st) != 0) return not_found();
    }
    fast = static_cast<bool>(file);
  }
  if (!fast) {
    if (open_error == ENOENT || open_error == ENOTDIR || open_error == EACCES) return not_found();
    if (transient_open_error(open_error)) return unavailable(open_error);
    // Symlinks (or no kernel support): follow them only while their target stays in the root.
    std::error_code ec;
    fs::path real_root = fs::canonical(root_, ec);
    if (ec) return not_found();
    fs::path target = real_root / *rel;
    if (fs::is_directory(target, ec)) {
      if (!path.ends_with('/')) return redirect_to_directory();
      target /= "index.html";
    }
    fs::path real = fs::canonical(target, ec);
    if (ec || !inside(real_root, real) || !fs::is_regular_file(real, ec)) return not_found();
    file = Fd(::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file && transient_open_error(errno)) return unavailable(errno);
    if (!file || ::fstat(file.fd, &st) != 0) return not_found();
    name = real;
  }
  if (!S_ISREG(st.st_mode)) return not_found();

  Response res(200);
  res.set_header("content-type", std::string(content_type_for(name)));
  if (static_cast<std::uint64_t>(st.st_size) > kCacheFileLimit) {
    // Sent from disk in chunks; compressed only once a compressed form is kept.
    auto whole = std::make_shared<const FileBody>(std::exchange(file.fd, -1),
                                                  static_cast<std::uint64_t>(st.st_size));
    res.set_file_body(whole);
    if (!compress) return res;
    auto e = response_encoding(req, res);
    if (!e) return res;
    if (auto packed = cache_->find(st, e).second)
      set_encoded_body(res, *e, std::move(packed));
    else if (static_cast<std::uint64_t>(st.st_size) <= kCompressFileLimit)
      cache_->compress_later(whole->fd(), st, *e);
    return res;
  }
  auto [body, packed] = cache_->find(st, std::nullopt);
  if (!body) {
    std::string data;
    if (!read_all(file.fd, static_cast<std::size_t>(st.st_size), data)) return Response(500);
    body = std::make_shared<const std::string>(std::move(data));
    cache_->store(st, body, std::nullopt, nullptr);
  }
  res.set_shared_body(body);
  if (!compress) return res;
  auto e = response_encoding(req, res);
  if (!e) return res;
  packed = cache_->find(st, e).second;
  if (!packed) {
    packed = std::make_shared<const std::string>(http::compress(*e, *body));
    if (!packed->empty()) cache_->store(st, body, e, packed);
  }
  set_encoded_body(res, *e, std::move(packed));
  return res;
}

}  // namespace korvanta::http
