/*
 * Collects text in memory and moves it to a temporary file whenever a write or an explicit check
 * finds about a megabyte waiting. The bytes written are counted along the way, so that finishing
 * can flush the rest, rewind and pass descriptor and length on together. A finished file can also
 * be read back whole.
 */
#include "xaf/export_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "db/temp_folder.h"

namespace korvanta::xaf {

namespace {

// Written out in pieces of this size: large enough for few writes, small beside any heap bound.
constexpr std::size_t kBufferBytes = 1 << 20;

// Reads errno, so call it straight after the failed call, before anything else can change it.
core::DomainError spill_fault(std::string_view prefix) {
  return core::DomainError::storage(fmt::format("{}: {}", prefix, std::strerror(errno)));
}

}  // namespace

core::Result<SpillFile> SpillFile::open() {
  const int fd = db::open_unnamed_temp_file();
  if (fd < 0) return core::fail(spill_fault("spill"));
  SpillFile file(fd);
  // The spare quarter takes text that runs past the mark before the next check, without
  // reallocating.
  file.buffer_.reserve(kBufferBytes + kBufferBytes / 4);
  return file;
}

SpillFile::SpillFile(SpillFile&& o) noexcept
    : fd_(o.fd_), size_(o.size_), buffer_(std::move(o.buffer_)) {
  // -1 marks the descriptor as given away; otherwise both destructors would close it.
  o.fd_ = -1;
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

core::Status SpillFile::flush() {
  std::string_view data = buffer_;
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::fail(spill_fault("spill write"));
    // A write may take only part of the data, so the loop goes on with the remainder.
    data.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  buffer_.clear();
  return {};
}

core::Status SpillFile::flush_if_full() {
  if (buffer_.size() < kBufferBytes) return {};
  return flush();
}

core::Status SpillFile::write(std::string_view text) {
  buffer_.append(text);
  return flush_if_full();
}

core::Result<std::shared_ptr<const http::FileBody>> SpillFile::finish() {
  KORVANTA_CHECK(flush());
  if (::lseek(fd_, 0, SEEK_SET) < 0) return core::fail(spill_fault("spill write"));
  auto body = std::make_shared<const http::FileBody>(fd_, size_);
  // Given up only once the body exists, so the destructor still closes it on an earlier failure.
  fd_ = -1;
  size_ = 0;
  buffer_ = std::string();
  return body;
}

core::Result<std::string> file_bytes(const http::FileBody& file) {
  std::string out(file.size(), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    // Reads at explicit offsets, leaving the descriptor's own position where it was.
    const ssize_t n =
        ::pread(file.fd(), out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::fail(spill_fault("spill read"));
    // End of file before the recorded size; without this check the loop would never end.
    if (n == 0) return core::fail(core::DomainError::storage("spill read: short read"));
    done += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace korvanta::xaf
