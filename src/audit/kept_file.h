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

// Appends the rows to the file and syncs it, making the file (mode 0600) when there is none and
// bringing an existing one back to 0600. A last line cut short (a kill during an earlier append)
// is ended first, so that it alone does not read. False, logged, when they could not all be
// written there (the file is then as it was), or when the name holds no regular file of ours.
bool keep_for_next_start(const db::Pool& pool, std::span<const TimedEntry> rows);

// What the start finds at the file's name.
struct KeptFile {
  bool found = false;  // a regular file of ours: its bytes
  std::string bytes;
  // Something else stood there: what it was ("a link", "a FIFO", …) and the name it now has.
  std::optional<std::string> set_aside_kind;
  std::optional<std::string> set_aside_as;
};
// Reads the file whole when it is a regular file of ours, opened without following a link;
// sets anything else aside unread. An error when the file cannot be read or set aside: it then
// stays where it is.
core::Result<KeptFile> take_kept_file(const std::string& path);

// Removes the file once its rows stand in the log, and makes that durable.
core::Status remove_kept_file(const std::string& path);

}  // namespace korvanta::audit
