#include "app/start_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/config_env.h"
#include "app/fatal.h"
#include "app/first_admin.h"
#include "app/logging.h"
#include "app/loops.h"
#include "app/pending_restore.h"
#include "app/web_app.h"
#include "audit/kept_rows.h"
#include "app/seeding.h"
#include "app/termination.h"
#include "core/log.h"

#include <spdlog/spdlog.h>
#include "db/schema_run.h"
#include "db/statistics.h"
#include "db/tenant_check.h"
#include "http/client_address.h"
#include "http/listener.h"
#include "auth/sign_in_limiter.h"
#include "http/rate_limiter.h"
#include "integrations/context.h"
#include "integrations/payments/events.h"
#include "master_key/master_key.h"
#include "periods/start_month.h"
#include "backup/backup_directory.h"
#include "db/database_path.h"
#include "db/temp_folder.h"

namespace korvanta::app {

namespace fs = std::filesystem;

StartupDirs startup_dirs() {
  StartupDirs dirs;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) dirs.exe_dir = exe.parent_path();
  auto cwd = fs::current_path(ec);
  if (!ec) dirs.work_dir = cwd;
  return dirs;
}

DatabaseLocation database_location() {
  DatabaseLocation loc{db::database_url(), db::database_path(), {}, {}};
  loc.pool_url = db::absolute_database_url(loc.url);
  loc.file = db::absolute_file(loc.path);
  if (loc.url.starts_with("sqlite:./")) {
    fs::path file(loc.url.substr(std::string_view("sqlite:").size()));
    std::error_code ec;  // a failure shows when the pool cannot open the file
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  }
  return loc;
}

namespace {

// The database file's own lock, once a file stands at its name: a second server that reaches it
// through a link, symbolic or hard, meets this lock where the lock file follows the name. No
// file yet is judged again once one is made; what no pool could open is the pool's stop.
void lock_database_file_of(const DatabaseLocation& db) {
  if (db.file.empty() || db.file == ":memory:") return;
  const auto taken = db::lock_database_file(db.file);
  if (taken.lock == db::FileLock::in_use)
    fatal("Failed to lock the database", db.path + " is in use by another server");
  if (taken.lock == db::FileLock::refused)
    fatal("Failed to lock the database", db.path + ": " + std::strerror(taken.error));
}

}  // namespace

void lock_database(const DatabaseLocation& db) {
  if (db.file.empty() || db.file == ":memory:") return;
  // The folder first: one that is missing, is no folder or takes no new file is the database's
  // fault, not the lock's.
  const auto no_database = [&db](int error) {
    fatal("Failed to connect to database", db.path + ": " + std::strerror(error));
  };
  const std::string folder = fs::path(db.file).parent_path().string();
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) no_database(errno);
  if (!S_ISDIR(st.st_mode)) no_database(ENOTDIR);
  const std::string lock = db::lock_file_of(db.file);
  // Never closed: the lock goes with the process, however it ends. A link in its place is
  // refused rather than followed.
  int fd = -1;
  for (;;) {
    if (::lstat(lock.c_str(), &st) == 0) {
      fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0) break;
      if (errno == ENOENT) continue;  // removed since the look: judged again
      fatal("Failed to lock the database", lock + ": " + std::strerror(errno));
    }
    // None stands: whether it can be made says whether the folder takes the database's files.
    if (errno == ENOENT) {
      fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) break;
      if (errno == EEXIST) continue;  // another start made it meanwhile: judged as standing
    }
    no_database(errno);
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      fatal("Failed to lock the database", db.path + " is in use by another server");
    fatal("Failed to lock the database", lock + ": " + std::strerror(errno));
  }
  // Before anything of the data, the pending restore included: a second start through another
  // name of the same file must not take the live server's waiting restore.
  lock_database_file_of(db);
}

void create_private_database_file(const DatabaseLocation& db) {
  if (db.url.find('?') != std::string::npos || db.path == ":memory:") return;
  // Fails harmlessly when the file exists or its directory is missing; the pool then reports.
  int fd = ::open(db.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);  // nothing of SQLite's has the file open yet
  lock_database_file_of(db);
}

namespace {

// A start month saved before the months were limited stays as it is; said once at start.
void log_odd_start_months(db::Pool& pool) {
  auto log = core::logger("korvanta");
  auto odd = periods::storage::odd_start_months(pool);
  if (!odd) {
    log->warn("The fiscal year start months could not be read: {}", odd.error().text());
    return;
  }
  for (const auto& c : *odd)
    log->warn(
        "Company '{}' keeps fiscal_year_start_month '{}', which is none of 1, 4, 7 and 10: it is "
        "read as before, and its VAT readers keep to its periods",
        c.company_id, c.value);
}

// The audit rows an orderly stop could not write went to a file beside the database: they go
// into the log before anything is served, so that they stand before every row of this run. When
// they cannot be written now, the file stays for the next start.
void write_rows_kept_at_the_last_stop(const db::Pool& pool) {
  auto log = core::logger("korvanta");
  auto written = audit::write_kept_rows(pool);
  if (!written) {
    log->error("The audit rows kept at the last stop were not written; {} stays for the next "
               "start: {}",
               audit::kept_rows_path(pool), written.error().text());
    return;
  }
  if (written->written + written->refused + written->unreadable > 0)
    log->info("{} audit rows kept at the last stop written into the audit log ({} refused, {} "
              "unreadable)",
              written->written, written->refused, written->unreadable);
}

}  // namespace

StartSettings read_start_settings(const StartupDirs& dirs) {
  load_config_env(dirs.exe_dir, dirs.work_dir);
  init_logging(dirs.work_dir);
  auto log = core::logger("korvanta");
  log->info("Korvanta v0.95.47 starting...");
  // Read before the database is touched: a list that cannot be read stops the start, rather
  // than counting every client behind the proxy as the proxy.
  auto proxies = http::TrustedProxies::from_environment();
  if (!proxies)
    fatal("KORVANTA_TRUSTED_PROXIES must be a list of IP addresses or CIDR ranges",
          proxies.error());
  if (proxies->range_count() > 0)
    log->info("Forwarded client addresses are read from loopback and {} trusted proxy range(s)",
              proxies->range_count());
  // A wildcard inside a list is a configuration error: serving with other origins than the
  // operator meant is worse than not starting.
  auto cors = http::CorsConfig::from_env();
  if (!cors) fatal("Invalid KORVANTA_CORS_ORIGINS", cors.error());
  return StartSettings{std::move(*proxies), std::move(*cors)};
}

state::AppState prepare_server(Supervisor& loops, http::TrustedProxies proxies) {
  auto log = core::logger("korvanta");
  const DatabaseLocation db = database_location();
  lock_database(db);
  // Whatever a killed process left among its temporary files goes before anything is served,
  // and SQLite's own go there too, from its first call on. Only a server that holds the lock
  // empties it: the folder of a live server is that server's.
  if (auto folder = db::use_temp_folder_of(db.file); !folder)
    fatal("Failed to prepare the temporary folder", folder.error().text());
  db::hand_temp_folder_to_sqlite();
  activate_pending_restore(db.path);
  create_private_database_file(db);

  // Another process writing to the database would make every statement of the schema run wait
  // out the busy time-out in turn: find that out once, before anything is written, and stop.
  if (auto probe = db::Pool::probe_write_lock(db.pool_url); !probe)
    fatal("Failed to connect to database", probe.error().message);
  auto pool = db::Pool::connect(db.pool_url);
  if (!pool) fatal("Failed to connect to database", pool.error().text());
  // A file the pool made itself (a URL with options) is locked before the schema touches it.
  lock_database_file_of(db);

  checkpoint_on_stop(*pool);
  db::run_migrations(*pool);
  write_rows_kept_at_the_last_stop(*pool);
  db::refresh_statistics_logged(*pool, db::kLedgerTables);
  if (auto orphans = db::check_tenant_integrity(*pool); orphans != 0)
    log->warn(
        "Found {} rows with a company_id that no longer matches any company. Review the warnings "
        "above.",
        orphans);
  seed_defaults(*pool);
  backup::remove_unfinished_backups(*pool);
  log_odd_start_months(*pool);
  bootstrap_admin(*pool, db.url);

  auto key = master_key::load_or_create(*pool);
  if (!key) fatal("integraties: master-key initialisatie mislukt", key.error().debug());
  // Provider-account marks that an earlier release stored as plain hashes are keyed before any
  // sync runs, so that its duplicate check finds the drafts they came with.
  if (auto rekeyed = integrations::rekey_account_marks(*pool, *key); !rekeyed)
    fatal("integraties: herschrijven van accountmerken mislukt", rekeyed.error().text());
  else if (*rekeyed > 0)
    log->info("integraties: {} accountmerken herschreven", *rekeyed);

  auto context = std::make_shared<integrations::IntegrationsContext>();
  context->pool = *pool;
  context->master_key = *key;
  context->providers =
      std::make_shared<const integrations::Registry>(integrations::Registry::with_builtin_providers());

  start_background_loops(loops, LoopInputs{*pool, db.file, context, loop_speedup_from_env()});

  state::AppState state;
  state.pool = *pool;
  state.login_limiter = std::make_shared<auth::SignInLimiter>(5, 15);
  state.action_limiter = std::make_shared<http::RateLimiter>(20, 5);
  state.trusted_proxies = std::make_shared<const http::TrustedProxies>(std::move(proxies));
  state.integrations = context;
  state.master_key = *key;
  if (single_user_requested()) {
    if (bind_is_loopback()) {
      log->info("Single-user mode enabled (KORVANTA_SINGLE_USER): login screen will be bypassed");
      state.single_user = true;
    } else {
      log->error(
          "Single-user mode refused: KORVANTA_BIND is not a loopback address, so a login is "
          "required");
    }
  }
  state.started_at = std::chrono::steady_clock::now();
  return state;
}

void raise_descriptor_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
  rl.rlim_cur = rl.rlim_max;
  // On failure the limit in force stays, and the connection cap follows it.
  ::setrlimit(RLIMIT_NOFILE, &rl);
}

void start_server() {
  raise_descriptor_limit();
  watch_termination_signals();
  static Supervisor loops;  // the loops live until the process ends
  const StartupDirs dirs = startup_dirs();
  // Settings, port, data: a setting that stops the start stops it before the port opens, and a
  // process that cannot get its port (another server holds it) stops having touched nothing but
  // its log, no restore activated, no database made, no loop run beside the live server's.
  StartSettings settings = read_start_settings(dirs);
  auto bound = http::bind_listener();
  if (!bound) fatal(bound.error().message, bound.error().error);
  state::AppState state = prepare_server(loops, std::move(settings.proxies));
  auto server = http::serve_listener(
      std::move(*bound), build_web_app(std::move(state), std::move(settings.cors), dirs.exe_dir));
  // A termination signal (or the restart route) stops these in order before the process ends.
  stop_server_on_stop(server.get());
  stop_loops_on_stop(&loops);
  // The server stops only through the orderly stop, whose thread also ends the process: this
  // thread neither joins the server's threads (the stop does) nor returns from main before it.
  for (;;) ::pause();
}

}  // namespace korvanta::app
