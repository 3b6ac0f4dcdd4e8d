#pragma once
// The file beside the database that holds the audit rows of answered changes an orderly stop
// could not write (another process held the database's write lock through the stop's wait),
// until the next start writes them into the log (kept_rows.h). One row a line, in the order
// answered, in the form of entry_record.h.
//
// The file is the server's own, as the database's -wal is: it is made, appended to and read
// only as a regular file of this process's user, mode 0600, never through a link. Whatever else
// stands at its name (a link, a FIFO, a device, a folder, another user's file) is never read:
// the start renames it, without following it, out of the way.
//
// The file stays within a bound, on disk and on reading: a stop writes the whole lines that fit
// and gives up the rest, whose number it writes as the file's last line (a bare decimal number),
// so that the next start counts them. A regular file past the bound is none of a stop's: the
// start sets it aside unread as well.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audit/audit_log.h"
#include "core/error.h"
#include "db/pool.h"

namespace korvanta::audit {

// The file is the database file's name with this suffix ("korvanta.db-audit"); a restore sets it
// aside together with the database it replaces, whose rows they are.
inline constexpr std::string_view kKeptRowsSuffix = "-audit";
// What stands at the file's name when it is no regular file of ours is renamed to the file's
// name with this suffix and the UTC time ("korvanta.db-audit.set-aside-20260302T101500").
inline constexpr std::string_view kSetAsideSuffix = ".set-aside-";
// The file of the pool's database; empty for an in-memory database.
std::string kept_rows_path(const db::Pool& pool);

// The most bytes the file holds, and so the most the start reads (64 MiB).
inline constexpr std::uint64_t kKeptFileBound = std::uint64_t{64} << 20;

// The last line of a file whose stop gave rows up: their number; nullopt for any other line.
std::optional<std::uint64_t> read_given_up_line(std::string_view line);

// What a stop did with its rows.
struct KeptAtStop {
  std::size_t kept = 0;      // in the file, in their order
  std::size_t given_up = 0;  // the last ones, past the bound: counted in the file's last line
};
// Appends the rows to the file and syncs it, making the file (mode 0600) when there is none and
// bringing an existing one back to 0600. A last line cut short (a kill during an earlier append)
// is ended first, so that it alone does not read. The rows that would take the file past
// kKeptFileBound are given up (logged): their number, with that of rows an earlier stop gave up,
// becomes the file's last line. Nullopt, logged, when the rows could not be written there (the
// file is then as it was), when the name holds no regular file of ours, or when not even the
// number fits within the bound.
std::optional<KeptAtStop> keep_for_next_start(const db::Pool& pool,
                                              std::span<const TimedEntry> rows);

// What the start finds at the file's name.
struct KeptFile {
  bool found = false;  // a regular file of ours within the bound: its lines were handed over
  std::string sha256;  // of the file's bytes, computed while they were read
  // Something else stood there: what it was ("a link", "a FIFO", …) and the name it now has.
  std::optional<std::string> set_aside_kind;
  std::optional<std::string> set_aside_as;
  // A regular file of ours past kKeptFileBound, set aside unread: its size.
  std::optional<std::uint64_t> set_aside_size;
};
// Hands the file's lines, without their line breaks and in their order, to `each_line` when it is
// a regular file of ours within the bound, opened without following a link; sets anything else
// aside unread, under a name of its own (a set-aside name already taken gets "-1", "-2", … after
// it). An error when the file cannot be read or set aside: it then stays where it is.
core::Result<KeptFile> take_kept_file(const std::string& path,
                                      const std::function<void(std::string_view)>& each_line);

// Removes the file once its rows stand in the log, and makes that durable.
core::Status remove_kept_file(const std::string& path);

}  // namespace korvanta::audit
