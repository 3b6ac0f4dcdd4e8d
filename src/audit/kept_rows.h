#pragma once
// The start's write of the audit rows an orderly stop kept in the file beside the database
// (kept_file.h): into the log, each with its own time, exactly once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "audit/kept_file.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::audit {

// What the start wrote of the rows kept at the last stop.
struct KeptRowsWritten {
  std::size_t written = 0;
  std::size_t refused = 0;     // rows refused (their company never existed): given up
  std::size_t unreadable = 0;  // lines that do not read as a row: given up
  // Rows the last stop gave up, past the file's bound, as its last line counts them.
  std::uint64_t given_up_at_stop = 0;
  // The file was written into the log at an earlier start (its digest is stored): removed unread.
  bool already_written = false;
  // What stood at the file's name was no regular file of ours: the name it was set aside as.
  std::optional<std::string> set_aside_as;
};
// At start, before the server serves: writes the kept rows into the log in their order, chained,
// each with its own time, in one transaction that also stores the SHA-256 of the file's bytes
// and adds the rows given up (refused or unreadable, each logged, and those the stop counted in
// the file's last line) to the count of rows given up; then removes the file. The file is read
// line by line, its digest computed on the way. A file whose digest is already stored is removed
// without writing a row.
// When the rows cannot be written the file stays for the next start and the failure is the
// answer.
core::Result<KeptRowsWritten> write_kept_rows(const db::Pool& pool);

}  // namespace korvanta::audit
