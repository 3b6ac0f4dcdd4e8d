#pragma once
// A ZIP archive built in memory with libzip, one entry at a time: each entry is deflated into
// the archive as soon as it is added, so that only the compressed archive and the one entry
// being added are ever held. Every entry gets the same settings: deflate at the default level,
// the DOS time 1980-01-01 00:00 and the mode of a plain file (0100644).

#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"

struct zip;
struct zip_source;

namespace korvanta::workbench {

class MemoryZip {
 public:
  struct Fault {
    enum class Kind { Entry, Write };
    Kind kind;
    std::string message;  // libzip's text
  };

  // An empty archive; the failure (Internal) reads as libzip's text.
  static core::Result<MemoryZip> open();
  MemoryZip(MemoryZip&& o) noexcept;
  MemoryZip& operator=(MemoryZip&&) = delete;
  ~MemoryZip();

  // Adds the entry and writes it into the archive. Entry: the entry cannot be started (a name
  // already in the archive among the reasons); Write: its bytes cannot be written. Either way
  // the archive stays as it was.
  std::expected<void, Fault> add(std::string_view name, std::string_view bytes);
  // The archive's bytes; the failure (Internal) reads as libzip's text.
  core::Result<std::string> finish();

 private:
  MemoryZip(zip_source* source, zip* archive) : source_(source), zip_(archive) {}
  core::Status reopen();
  zip_source* source_;
  zip* zip_;
};

}  // namespace korvanta::workbench
