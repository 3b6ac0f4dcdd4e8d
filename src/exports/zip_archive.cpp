/*
 * Builds a ZIP in a temporary directory of its own and hands it over as an open file. Adding an
 * entry registers a libzip source; the sources are read and compressed in finish, so buffers and
 * spill files have to last until then. Small entries stay in memory, counted in held_, and the
 * others go to numbered spill files beside the archive. The destructor discards an unfinished
 * archive and removes the directory, with whatever a failed add left in it. After a successful
 * finish, or once moved from, the object has no archive and must not be given entries.
 */
#include "exports/zip_archive.h"
#include "db/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace korvanta::exports {

namespace {

// Entries above this size, and every entry once those in memory hold kHeldBytes, go to a spill
// file instead of staying in memory until the end: many small documents hold no more than a
// few large ones.
constexpr std::size_t kSpillBytes = 64 * 1024;
// 128 entries of exactly 64 KiB fill this. The next one with any bytes goes to a spill file,
// however small.
constexpr std::size_t kHeldBytes = 8 * 1024 * 1024;
// DOS date of 1980-01-01: year 0 since 1980, month 1, day 1; time 00:00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
// zlib's own default level, as gzip writes: libzip's default for deflate is its best
// compression, which takes about twice the time for a few per cent of the size.
constexpr zip_uint32_t kDeflateLevel = 6;

core::DomainError zip_fault(std::string_view prefix, std::string_view text) {
  return core::DomainError::storage(fmt::format("{}: {}", prefix, text));
}

// Has to be called before anything else that may set errno, such as the close on an error path.
std::string errno_text() { return std::strerror(errno); }

// write may take fewer bytes than it is given, so the loop drops what was taken and goes on with
// the rest: if 60 of 100 bytes are taken, the next call gets the last 40. A call interrupted by a
// signal is repeated. The descriptor stays the caller's to close.
core::Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::fail(zip_fault("zip write", errno_text()));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// mkdtemp fills in the six X's within the string itself, so `tmpl` holds the real path afterwards.
// If libzip then fails, the directory is removed here, since no ZipArchive owns it yet.
core::Result<ZipArchive> ZipArchive::open() {
  std::string tmpl = (db::temp_folder() / "korvanta-zip-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return core::fail(zip_fault("zip", errno_text()));
  int err = 0;
  zip* archive = ::zip_open((tmpl + "/archive.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    std::filesystem::remove_all(tmpl);
    return core::fail(zip_fault("zip", text));
  }
  return ZipArchive(std::move(tmpl), archive);
}

ZipArchive::ZipArchive(ZipArchive&& o) noexcept
    : dir_(std::move(o.dir_)), zip_(o.zip_), spills_(o.spills_), held_(o.held_) {
  o.zip_ = nullptr;
  // A moved-from string has no guaranteed content, so it is emptied explicitly. The destructor
  // reads an empty dir_ as nothing to remove; otherwise it could delete the directory the new
  // object works in.
  o.dir_.clear();
}

// The error_code form of remove_all is used because an exception leaving a destructor ends the
// program.
ZipArchive::~ZipArchive() {
  if (zip_) ::zip_discard(zip_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// Takes over `source` whatever the outcome, so callers must not free it. When zip_file_add fails,
// the source is still ours and is freed here. Once it succeeds, the archive owns the source, and a
// failure in the settings below must leave it alone.
core::Status ZipArchive::added(std::string_view name, zip_source_t* source) {
  const std::string entry(name);
  const zip_int64_t index = ::zip_file_add(zip_, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    ::zip_source_free(source);
    return core::fail(zip_fault("zip", zip_strerror(zip_)));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (::zip_set_file_compression(zip_, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      ::zip_file_set_dostime(zip_, i, kDosTime, kDosDate, 0) != 0)
    return core::fail(zip_fault("zip", zip_strerror(zip_)));
  return {};
}

// The counter rises with every call, also when the add fails later, so the exclusive open of a
// spill file does not meet an earlier name.
std::string ZipArchive::spill_path() { return dir_ + "/spill-" + std::to_string(spills_++); }

// malloc is needed because libzip releases the buffer with free. An empty entry asks for one byte,
// since malloc(0) may return null and would look like a lack of memory.
core::Result<zip_source_t*> ZipArchive::held_source(std::string bytes) {
  // libzip takes the buffer over and frees it once the archive is written.
  void* data = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (!data) return core::fail(zip_fault("zip write", "out of memory"));
  std::memcpy(data, bytes.data(), bytes.size());
  zip_source_t* source = ::zip_source_buffer(zip_, data, bytes.size(), 1);
  if (!source) {
    // Without a source libzip has not taken the buffer, so it must be freed here.
    std::free(data);
    return core::fail(zip_fault("zip write", zip_strerror(zip_)));
  }
  held_ += bytes.size();
  return source;
}

// With held_ 100 bytes short of the limit, an entry of 100 bytes still stays in memory and one of
// 101 goes to a file.
core::Status ZipArchive::add(std::string_view name, std::string bytes) {
  if (bytes.size() > kSpillBytes || held_ + bytes.size() > kHeldBytes) {
    const std::string path = spill_path();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return core::fail(zip_fault("zip write", errno_text()));
    auto ok = write_all(fd, bytes);
    ::close(fd);
    if (!ok) return ok;
    const auto size = bytes.size();
    // Gives the memory back as soon as the bytes are on disk; the size was saved before that.
    bytes = std::string();
    return add_file(name, path, size);
  }
  KORVANTA_TRY(source, held_source(std::move(bytes)));
  return added(name, source);
}

bool ZipArchive::has(std::string_view name) const {
  return ::zip_name_locate(zip_, std::string(name).c_str(), 0) >= 0;
}

// `size` decides between memory and file before anything is read, so `next` is held to it on both
// paths.
core::Status ZipArchive::add_pieces(std::string_view name, std::uint64_t size,
                                    const Pieces& next) {
  // The entry is checked to be new before any byte is read or written.
  if (has(name)) return core::fail(zip_fault("zip", "File already exists"));
  const auto too_many = [] { return core::fail(zip_fault("zip write", "more bytes than the entry's size")); };
  if (size <= kSpillBytes && held_ + size <= kHeldBytes) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t at = 0;
    while (at < bytes.size()) {
      KORVANTA_TRY(n, next(std::span<char>(bytes.data() + at, bytes.size() - at)));
      if (n == 0) return core::fail(zip_fault("zip write", "fewer bytes than the entry's size"));
      at += n;
    }
    // The buffer is full at this point, so one more byte is asked for to notice a source that runs
    // on. A size of 0 skips the loop and comes straight here.
    char probe = 0;
    KORVANTA_TRY(extra, next(std::span<char>(&probe, 1)));
    if (extra != 0) return too_many();
    return add(name, std::move(bytes));
  }
  const std::string path = spill_path();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return core::fail(zip_fault("zip write", errno_text()));
  std::string piece(kSpillBytes, '\0');
  std::uint64_t written = 0;
  for (;;) {
    auto n = next(std::span<char>(piece.data(), piece.size()));
    if (!n) {
      ::close(fd);
      return core::fail(std::move(n.error()));
    }
    if (*n == 0) break;
    written += *n;
    // Tested before the write, so the spill file does not grow past `size` even when the source
    // does not end.
    if (written > size) {
      ::close(fd);
      return too_many();
    }
    if (auto ok = write_all(fd, std::string_view(piece.data(), *n)); !ok) {
      ::close(fd);
      return ok;
    }
  }
  ::close(fd);
  if (written != size)
    return core::fail(zip_fault("zip write", "fewer bytes than the entry's size"));
  return add_file(name, path, size);
}

// The new bytes are kept in memory whatever their length, without the limits that add applies, so
// this suits short texts.
core::Status ZipArchive::replace(std::string_view name, std::string bytes) {
  const zip_int64_t index = ::zip_name_locate(zip_, std::string(name).c_str(), 0);
  if (index < 0) return core::fail(zip_fault("zip", zip_strerror(zip_)));
  KORVANTA_TRY(source, held_source(std::move(bytes)));
  const auto i = static_cast<zip_uint64_t>(index);
  if (::zip_file_replace(zip_, i, source, ZIP_FL_ENC_UTF_8) != 0) {
    ::zip_source_free(source);
    return core::fail(zip_fault("zip", zip_strerror(zip_)));
  }
  // A replaced entry keeps its place but takes the settings again.
  if (::zip_set_file_compression(zip_, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      ::zip_file_set_dostime(zip_, i, kDosTime, kDosDate, 0) != 0)
    return core::fail(zip_fault("zip", zip_strerror(zip_)));
  return {};
}

// The file is read in finish, so it must stay in place and unchanged until then.
core::Status ZipArchive::add_file(std::string_view name, const std::string& path,
                                  std::uint64_t size) {
  zip_source_t* source =
      ::zip_source_file(zip_, path.c_str(), 0, static_cast<zip_int64_t>(size));
  if (!source) return core::fail(zip_fault("zip write", zip_strerror(zip_)));
  return added(name, source);
}

// The descriptor changes hands on the way: it is ours after dup, the stream's after fdopen, and
// the source's once that exists. Each error path therefore closes what holds it at that point, and
// closing the stream closes the descriptor too.
core::Status ZipArchive::add_written(std::string_view name, const http::FileBody& file) {
  // libzip reads through a stream of its own, on a descriptor of its own of the same file.
  const int fd = ::dup(file.fd());
  if (fd < 0) return core::fail(zip_fault("zip write", errno_text()));
  FILE* stream = ::fdopen(fd, "rb");
  if (!stream) {
    ::close(fd);
    return core::fail(zip_fault("zip write", errno_text()));
  }
  zip_source_t* source =
      ::zip_source_filep(zip_, stream, 0, static_cast<zip_int64_t>(file.size()));
  if (!source) {
    std::fclose(stream);
    return core::fail(zip_fault("zip write", zip_strerror(zip_)));
  }
  return added(name, source);
}

// The archive is closed first because that is when libzip reads the spill files; only then may the
// directory go. If closing fails, zip_ stays set and the destructor discards it.
core::Result<std::shared_ptr<const http::FileBody>> ZipArchive::finish() {
  const std::string path = dir_ + "/archive.zip";
  if (::zip_close(zip_) != 0) return core::fail(zip_fault("zip finish", zip_strerror(zip_)));
  // A successful zip_close has freed the handle, so the destructor must not see it again.
  zip_ = nullptr;
  // An archive without entries is no file at all for libzip.
  if (!std::filesystem::exists(path)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The initializer fills the other 18 bytes with zeros, which makes a ZIP file without
      // entries.
      static constexpr char kEmpty[22] = {'P', 'K', 5, 6};
      auto written = write_all(fd, std::string_view(kEmpty, sizeof kEmpty));
      ::close(fd);
      if (!written) return core::fail(std::move(written.error()));
    }
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail(zip_fault("zip finish", errno_text()));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return core::fail(zip_fault("zip finish", errno_text()));
  }
  // The open descriptor keeps the file; the directory goes now.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  dir_.clear();
  return std::make_shared<const http::FileBody>(fd, static_cast<std::uint64_t>(st.st_size));
}

// `a/b\c` becomes `a_b_c`, so a file name cannot create folders inside the archive.
std::string safe_entry_name(std::string_view file_name) {
  std::string out(file_name);
  for (char& c : out)
    if (c == '/' || c == '\\') c = '_';
  return out;
}

// With 2024, `xaf-{year}.xml` becomes `xaf-2024.xml`. The 6 is the length of `{year}`, and the
// search goes on behind the inserted digits.
std::string fill_year(std::string_view text, std::int32_t year) {
  std::string out(text);
  const std::string y = std::to_string(year);
  for (auto at = out.find("{year}"); at != std::string::npos; at = out.find("{year}", at + y.size()))
    out.replace(at, 6, y);
  return out;
}


}  // namespace korvanta::exports
