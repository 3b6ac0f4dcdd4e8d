#include "audit/kept_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include "audit/entry_record.h"
#include "core/date.h"
#include "core/encoding.h"
#include "core/log.h"

namespace korvanta::audit {

namespace {

namespace fs = std::filesystem;

auto log() { return core::logger("korvanta::audit"); }

// Appends come from the audit worker; the lock keeps two writers' lines whole all the same.
std::mutex file_mutex;

std::string error_text() { return std::strerror(errno); }

// Makes a change of the file's name durable in its directory.
void sync_directory(const fs::path& file) {
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes every byte from `offset` on; false with errno set on a failure.
bool write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

// Room a stop leaves after its rows for the number it gives up: the longest such number,
// "18446744073709551615", and its line break.
constexpr std::uint64_t kGivenUpRoom = 21;

// Where a stop's rows go: after the rows already there, over the number of rows an earlier stop
// gave up, which the new last line then carries on.
struct FileEnd {
  std::uint64_t rows_end = 0;  // where the next row's line begins
  std::uint64_t given_up = 0;  // the number the last line holds
  bool ends_cut_line = false;  // the last line lacks its break: a kill cut it short
  std::string last_line;       // the bytes from rows_end to the end, to put back on a failure
};

// Reads what the file's last line is; false with errno set when it cannot be read.
bool read_file_end(int fd, std::uint64_t size, FileEnd& end) {
  end.rows_end = size;
  if (size == 0) return true;
  // A number's line and the break before it.
  std::array<char, kGivenUpRoom + 1> tail{};
  const std::uint64_t n = std::min<std::uint64_t>(size, tail.size());
  const off_t from = static_cast<off_t>(size - n);
  if (const ssize_t got = ::pread(fd, tail.data(), n, from); got != static_cast<ssize_t>(n)) {
    if (got >= 0) errno = EIO;  // the file shrank meanwhile
    return false;
  }
  const std::string_view bytes(tail.data(), n);
  if (bytes.back() != '\n') {
    end.ends_cut_line = true;
    return true;
  }
  const std::size_t before =
      bytes.size() < 2 ? std::string_view::npos : bytes.rfind('\n', bytes.size() - 2);
  if (before == std::string_view::npos && n < size) return true;  // a longer line: a row's
  const std::size_t begin = before == std::string_view::npos ? 0 : before + 1;
  const auto number = read_given_up_line(bytes.substr(begin, bytes.size() - 1 - begin));
  if (!number) return true;
  end.rows_end = size - (bytes.size() - begin);
  end.given_up = *number;
  end.last_line = std::string(bytes.substr(begin));
  return true;
}

// The SHA-256 of bytes handed over piece by piece.
class StreamDigest {
 public:
  StreamDigest() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }
  void add(std::string_view bytes) {
    ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
  }
  // Lower-case hex; nullopt when OpenSSL failed on the way.
  std::optional<std::string> hex() {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), out.data(), &len) != 1 || len != out.size())
      return std::nullopt;
    return core::hex_encode(std::span<const std::uint8_t>(out));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
  bool ok_ = false;
};

// What the file may be: a regular file of this process's user. Otherwise what it is instead.
std::optional<std::string> not_ours(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (!S_ISREG(st.st_mode)) return "no regular file";
  if (st.st_uid != ::geteuid()) return "another user's file";
  return std::nullopt;
}

// The name is renamed, not what it may point to; an earlier set-aside file is never replaced: a
// name already taken (two set aside within one second) gets "-1", "-2", … after it. `what` says
// why ("is a FIFO, …").
core::Result<std::string> set_aside(const std::string& path, const std::string& what) {
  const std::string stamped = path + std::string(kSetAsideSuffix) +
                              core::format_utc(core::now(), "%Y%m%dT%H%M%S");
  std::string aside = stamped;
  for (int taken = 1;; ++taken) {
    int done = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: the same, with the check just before.
      struct stat st {};
      if (::lstat(aside.c_str(), &st) == 0)
        errno = EEXIST;
      else
        done = ::rename(path.c_str(), aside.c_str());
    }
    if (done == 0) break;
    if (errno != EEXIST)
      return std::unexpected(core::DomainError::storage(
          path + " " + what + ", and cannot be set aside as " + aside + ": " + error_text()));
    aside = stamped + "-" + std::to_string(taken);
  }
  sync_directory(path);
  return aside;
}

std::string not_ours_text(const std::string& kind) {
  return "is " + kind + ", not a regular file of this server's own";
}

}  // namespace

std::string kept_rows_path(const db::Pool& pool) {
  if (pool.path().empty() || pool.path() == ":memory:") return {};
  return pool.path() + std::string(kKeptRowsSuffix);
}

std::optional<std::uint64_t> read_given_up_line(std::string_view line) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (line.empty() || !std::all_of(line.begin(), line.end(), digit)) return std::nullopt;
  std::uint64_t n = 0;
  const auto [at, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
  if (ec != std::errc{} || at != line.data() + line.size()) return std::nullopt;
  return n;
}

std::optional<KeptAtStop> keep_for_next_start(const db::Pool& pool,
                                              std::span<const TimedEntry> rows) {
  if (rows.empty()) return KeptAtStop{};
  const std::string path = kept_rows_path(pool);
  if (path.empty()) {
    log()->error("{} audit rows cannot be kept for the next start: the database is in memory",
                 rows.size());
    return std::nullopt;
  }
  // The lines one after the other, and where each ends.
  std::string lines;
  std::vector<std::size_t> ends;
  ends.reserve(rows.size());
  for (const TimedEntry& r : rows) {
    lines += kept_line(r);
    lines += '\n';
    ends.push_back(lines.size());
  }
  std::lock_guard guard(file_mutex);
  struct stat st {};
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  // No link is followed, and a FIFO does not hold the stop up waiting for a reader.
  const int fd = ::open(path.c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    log()->error("{} audit rows cannot be kept for the next start in {}: {}", rows.size(), path,
                 error_text());
    return std::nullopt;
  }
  struct stat before {};
  FileEnd end;
  KeptAtStop outcome;
  std::string why;
  if (::fstat(fd, &before) != 0) {
    why = error_text();
  } else if (auto other = not_ours(before)) {
    why = "it " + not_ours_text(*other);
  } else if ((before.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    why = error_text();
  } else if (!read_file_end(fd, static_cast<std::uint64_t>(before.st_size), end)) {
    why = error_text();
  } else {
    // A line a kill cut short is ended here: only that line is given up at the next start, not
    // the first row appended after it as well.
    const std::uint64_t from = end.rows_end + (end.ends_cut_line ? 1 : 0);
    // The whole lines that fit with room left for the number of those that do not.
    if (from + kGivenUpRoom <= kKeptFileBound)
      outcome.kept = static_cast<std::size_t>(
          std::upper_bound(ends.begin(), ends.end(), kKeptFileBound - kGivenUpRoom - from) -
          ends.begin());
    outcome.given_up = rows.size() - outcome.kept;
    const std::uint64_t given_up = end.given_up + outcome.given_up;
    lines.resize(outcome.kept == 0 ? 0 : ends[outcome.kept - 1]);
    if (end.ends_cut_line) lines.insert(lines.begin(), '\n');
    if (given_up > 0) lines += std::to_string(given_up) + "\n";
    if (end.rows_end + lines.size() > kKeptFileBound) {
      why = "it holds " + std::to_string(before.st_size) +
            " bytes, and not even the number of rows given up fits within its bound of " +
            std::to_string(kKeptFileBound) + " bytes";
    } else if (!write_all_at(fd, lines, static_cast<off_t>(end.rows_end)) ||
               ::ftruncate(fd, static_cast<off_t>(end.rows_end + lines.size())) != 0 ||
               ::fsync(fd) != 0) {
      why = error_text();
      // A line cut short would spoil the next row appended after it; an earlier stop's number
      // goes back in its place.
      if (write_all_at(fd, end.last_line, static_cast<off_t>(end.rows_end)) &&
          ::ftruncate(fd, before.st_size) == 0)
        ::fsync(fd);
    }
  }
  ::close(fd);
  if (!why.empty()) {
    log()->error("{} audit rows cannot be kept for the next start in {}: {}", rows.size(), path,
                 why);
    return std::nullopt;
  }
  if (!existed) sync_directory(path);
  if (outcome.given_up > 0)
    log()->error("{} audit rows given up: {} would grow past its bound of {} bytes; their number "
                 "is its last line, for the next start to count",
                 outcome.given_up, path, kKeptFileBound);
  return outcome;
}

core::Result<KeptFile> take_kept_file(const std::string& path,
                                      const std::function<void(std::string_view)>& each_line) {
  KeptFile file;
  const auto cannot_read = [&path](const std::string& why) {
    return std::unexpected(core::DomainError::storage(
        "the audit rows kept at the last stop cannot be read from " + path + ": " + why));
  };
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return file;
    return cannot_read(error_text());
  }
  const auto aside = [&](std::string kind) -> core::Result<KeptFile> {
    KORVANTA_TRY(as, set_aside(path, not_ours_text(kind)));
    file.set_aside_kind = std::move(kind);
    file.set_aside_as = std::move(as);
    return file;
  };
  // Judged by its name first: a link, a FIFO or a device is never opened.
  if (auto other = not_ours(named)) return aside(*other);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return file;
    if (errno == ELOOP) return aside("a link");  // put there since the look at its name
    return cannot_read(error_text());
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const std::string why = error_text();
    ::close(fd);
    return cannot_read(why);
  }
  if (auto other = not_ours(opened); other || opened.st_ino != named.st_ino ||
                                     opened.st_dev != named.st_dev) {
    ::close(fd);
    return aside(other.value_or("another file than the one first seen there"));
  }
  // No stop writes past the bound: such a file is not read at all.
  if (static_cast<std::uint64_t>(opened.st_size) > kKeptFileBound) {
    ::close(fd);
    const auto size = static_cast<std::uint64_t>(opened.st_size);
    KORVANTA_TRY(as, set_aside(path, "holds " + std::to_string(size) +
                                         " bytes, more than its bound of " +
                                         std::to_string(kKeptFileBound)));
    file.set_aside_as = std::move(as);
    file.set_aside_size = size;
    return file;
  }
  // Line by line: what is held is the line being read, not the file.
  StreamDigest digest;
  std::string partial;
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = error_text();
      ::close(fd);
      return cannot_read(why);
    }
    if (n == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    digest.add(chunk);
    for (std::size_t at = chunk.find('\n'); at != std::string_view::npos; at = chunk.find('\n')) {
      if (partial.empty()) {
        each_line(chunk.substr(0, at));
      } else {
        partial.append(chunk.substr(0, at));
        each_line(partial);
        partial.clear();
      }
      chunk.remove_prefix(at + 1);
    }
    partial.append(chunk);
  }
  ::close(fd);
  if (!partial.empty()) each_line(partial);  // a last line without its break
  auto hex = digest.hex();
  if (!hex) return cannot_read("its SHA-256 could not be computed");
  file.sha256 = std::move(*hex);
  file.found = true;
  return file;
}

core::Status remove_kept_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(core::DomainError::storage(
        "the audit rows kept at the last stop were written, but " + path +
        " cannot be removed: " + error_text()));
  sync_directory(path);
  return {};
}

}  // namespace korvanta::audit
