#pragma once
#include <string>

namespace korvanta::app {

// Makes a restored database waiting as pending_restore.db beside the live database the live
// one. Runs before the pool opens the file. The live file and its -wal, -shm and -audit
// companions are set aside together as pre_restore_{local time}.db (never overwriting an earlier
// copy), so the old write-ahead log can never be replayed into the restored file, nor the audit
// rows the old books' last stop kept written into the restored log. The live log is written into
// its file first, so that the copy alone holds every committed row whenever the renames are cut
// short; when that cannot be done nothing is moved and the pending file waits for the next start.
// Companions that a cut-short activation left at the live name join the copy it set aside last.
// A pending file that is not a sound SQLite database stays where it is, with an error event.
// Never stops start-up.
void activate_pending_restore(const std::string& database_path);

}  // namespace korvanta::app
