#pragma once
#include <string>

namespace korvanta::db {

// The database URL: DATABASE_URL, or "sqlite:./data/korvanta.db" when it is unset (an empty
// value is used as it stands).
std::string database_url();

// The database file that the pool opens for database_url(), by the pool's own rule, so that
// start-up, backups and restores all act on that one file. A URL the pool cannot read gives the
// URL without its leading "sqlite:".
std::string database_path();

// `path` as an absolute path, against the working directory of now, without "." segments
// ("./data/k.db" in /srv gives "/srv/data/k.db"); ".." stays, for the system to resolve as it
// would have. An empty path and ":memory:" stay as they are. Start-up turns the files it
// derives from the settings into these before anything is started, so that a program that
// runs in a folder of its own (tesseract, the PDF reader) or the restarted process finds them.
std::string absolute_file(const std::string& path);

// The URL with the file it names made absolute (absolute_file) and everything else as it
// stands: what the pool opens, so that every file derived from the pool's path (the kept audit
// rows, the backups' default folder) is absolute too. A URL the pool cannot read, one naming no
// file or an absolute one is given back unchanged.
std::string absolute_database_url(const std::string& url);

// "<database file>.lock": the file whose exclusive lock marks the database as in use by one
// server.
std::string lock_file_of(const std::string& database_file);

// The database file's own exclusive lock (flock), which marks the file as one server's whatever
// name reaches it: a symbolic link or a hard link to it meets the same lock, where the lock file
// beside it follows the name. Taken on a descriptor of the process's own (close-on-exec, opened
// through links), kept until the process ends and never closed before: closing any descriptor of
// the file would drop the locks SQLite's connections of this process hold on it. A file whose
// lock this process already holds answers `held` without opening it again.
enum class FileLock {
  held,        // this process holds the file's lock, now or from before
  no_file,     // nothing stands at that name (yet)
  in_use,      // another process holds it
  not_a_file,  // what stands there cannot be opened or is no regular file: no database either
  refused,     // the file system refused the lock itself
};
struct FileLockOutcome {
  FileLock lock;
  int error = 0;  // errno, for not_a_file and refused
};
FileLockOutcome lock_database_file(const std::string& file);

}  // namespace korvanta::db
