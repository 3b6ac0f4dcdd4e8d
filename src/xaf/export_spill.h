#pragma once
// A file that an export writes in pieces and then answers or adds to an archive: an unlinked
// temporary file, so that nothing is left behind whatever happens, and a small buffer in front
// of it, so that what is held in memory stays the same whatever the size of the books.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "http/response.h"

namespace korvanta::xaf {

class SpillFile {
 public:
  // A new empty file in the server's temporary folder. Storage "spill: {}" on failure.
  static core::Result<SpillFile> open();
  SpillFile(SpillFile&& o) noexcept;
  SpillFile& operator=(SpillFile&&) = delete;
  ~SpillFile();

  // Where the next text is appended; `flush_if_full` writes it out once it has grown.
  std::string& buffer() { return buffer_; }
  core::Status flush_if_full();
  core::Status write(std::string_view text);
  // Writes what is left and hands the file over, read from its start; the SpillFile is empty
  // after. Storage "spill write: {}" when the bytes cannot be kept.
  core::Result<std::shared_ptr<const http::FileBody>> finish();

 private:
  explicit SpillFile(int fd) : fd_(fd) {}
  core::Status flush();
  int fd_;
  std::uint64_t size_ = 0;
  std::string buffer_;
};

// The whole file in memory, for a caller that must hand over bytes (a mail's attachment).
core::Result<std::string> file_bytes(const http::FileBody& file);

}  // namespace korvanta::xaf
