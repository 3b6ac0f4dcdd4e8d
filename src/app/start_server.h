#pragma once
// The start-up sequence, step by step, on the main thread; each step finishes before the next.

#include <filesystem>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "app/supervisor.h"
#include "http/client_address.h"
#include "http/layers.h"

namespace korvanta::app {

struct StartupDirs {
  std::optional<std::filesystem::path> exe_dir;
  std::optional<std::filesystem::path> work_dir;
};
StartupDirs startup_dirs();

// Database URL and path from the environment; the directory of a "sqlite:./" URL is created.
// `url` and `path` are as configured (the log names them so); `pool_url` and `file` are the
// same with the file made absolute against the working directory of the start, for everything
// that is opened from them, so that programs running in folders of their own and the restarted
// process find the same files.
struct DatabaseLocation {
  std::string url;
  std::string path;
  std::string pool_url;
  std::string file;
};
DatabaseLocation database_location();

// One server per database file: an exclusive lock on "<database>.lock" (opened close-on-exec,
// so that no program started and no restarted image holds it) and one on the database file
// itself, whatever name reaches it, both kept for the life of the process. Taken after the
// port, before anything of the data is touched: a start that finds either held stops with
// "Failed to lock the database: {path} is in use by another server", having touched nothing
// but its log. The folder is judged first: when it is missing, is no folder, or the lock file
// cannot be made in it, the start stops with "Failed to connect to database: {path}: {reason}";
// a lock file that stands and cannot be opened or locked stops with "Failed to lock the
// database: ...". A database in memory takes none. A file not made yet is locked once it is
// made (create_private_database_file, or right after the pool opens a URL with options).
void lock_database(const DatabaseLocation& db);

// A database file that does not exist yet is created empty, readable and writable by this user
// only: it will hold the password hashes and the integrations master key, and SQLite gives its
// -wal and -shm files the same mode. An existing file keeps its mode. URLs with options are
// left to the pool, whose read-only modes must not find a file made here. The file standing
// then is locked as lock_database says.
void create_private_database_file(const DatabaseLocation& db);

// The settings that can stop the start, read before the port is bound.
struct StartSettings {
  http::TrustedProxies proxies;
  http::CorsConfig cors;
};

// What start-up reads before it binds: config.env, logging, the trusted proxies and the CORS
// origins. Nothing of the data is touched. Stops the process on a fatal failure.
StartSettings read_start_settings(const StartupDirs& dirs);

// Everything after the port is taken, before it is served: a pending restore, the database, the
// audit rows the last stop kept, seeding, first administrator, master key, loops (started under
// the supervisor) and the shared state. Stops the process on a fatal failure.
state::AppState prepare_server(Supervisor& loops, http::TrustedProxies proxies);

// Raises the soft limit of open descriptors to the hard limit: every connection holds one (two
// while it sends a file), and the connection cap follows the limit.
void raise_descriptor_limit();

// The whole start-up; serves until the process ends.
void start_server();

}  // namespace korvanta::app
