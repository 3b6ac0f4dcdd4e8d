#include "app/pending_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <sqlite3.h>

#include "audit/kept_rows.h"
#include "core/date.h"
#include "core/log.h"
#include "db/database_path.h"

#include <spdlog/spdlog.h>

namespace korvanta::app {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> kCompanions{"-wal", "-shm"};
// What goes aside with the live database: its log, and the audit rows its last stop kept for it
// (they belong to books that are replaced).
constexpr std::array<std::string_view, 4> kSetAside{"", "-wal", "-shm", audit::kKeptRowsSuffix};
constexpr std::string_view kAsidePrefix = "pre_restore_";
// Test aid: "1" ends the process as a kill would, right after the activation's first rename.
constexpr const char* kKillAfterFirstRename = "KORVANTA_KILL_ACTIVATION_AFTER_FIRST_RENAME";

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  return fs::path(p.string() + std::string(suffix));
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool any_present(const fs::path& db) {
  for (auto suffix : kSetAside)
    if (present(with_suffix(db, suffix))) return true;
  return false;
}

// Renames without ever replacing an existing file.
std::optional<std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return std::nullopt;
  return std::string(std::strerror(errno));
}

// Whether the file begins as every SQLite database does.
bool has_sqlite_header(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 16> header{};
  return in.read(header.data(), header.size()) &&
         std::memcmp(header.data(), "SQLite format 3\0", 16) == 0;
}

// Why the file cannot become the live database, or nullopt when it is a sound SQLite file.
std::optional<std::string> check_database_file(const fs::path& file) {
  if (!has_sqlite_header(file)) return "no SQLite database header";
  // Opened immutable: nothing is written and no -wal or -shm file is made or read.
  const std::string uri = "file:" + file.string() + "?immutable=1";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  std::optional<std::string> problem;
  if (rc != SQLITE_OK) {
    problem = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  } else {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      problem = sqlite3_errmsg(db);
    } else {
      rc = sqlite3_step(stmt);
      if (rc != SQLITE_ROW) {
        problem = sqlite3_errmsg(db);
      } else {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        std::string verdict = text ? text : "";
        if (verdict != "ok") problem = "quick_check: " + verdict;
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return problem;
}

// Writes the live database's write-ahead log into its file, so that the file alone holds every
// committed row before anything is moved: a kill between the renames of the set-aside then parts
// the copy from nothing it still needs. The start holds the database's lock, so no other server
// writes between this and the renames. Answers why it could not be done; nothing to do without
// a log beside the file.
std::optional<std::string> checkpoint_live_log(const fs::path& live) {
  if (!present(live) || !present(with_suffix(live, "-wal"))) return std::nullopt;
  // An empty file is a database whose every page is still in the log; anything else that is no
  // database is left to the log's owner rather than handed to SQLite.
  std::error_code ec;
  if (fs::file_size(live, ec) != 0 && !has_sqlite_header(live)) return "no SQLite database header";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(live.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // The log and its index stay files of their own when the connection closes: emptied, they move
  // with the copy under its stamp, and after a failure they are left as they were found.
  if (db) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // A read first: only a connection that has read the file knows it is in WAL mode, and a
  // checkpoint on one that has not yet does nothing and answers success.
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  // No busy wait: no server of ours holds the file now, so whoever does is not about to let go.
  if (rc == SQLITE_OK)
    rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  std::optional<std::string> problem;
  if (rc != SQLITE_OK) problem = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_close(db);
  return problem;
}

// Where the name is "pre_restore_{stamp}.db" or "pre_restore_{stamp}_{n}.db", the stamp and n
// (0 for the first copy of a second), so that copies order by when they were made.
std::optional<std::pair<std::string, unsigned>> aside_order(std::string_view name) {
  constexpr std::string_view kShape = "dddd-dd-dd_dd-dd-dd";
  if (!name.starts_with(kAsidePrefix) || !name.ends_with(".db")) return std::nullopt;
  name.remove_prefix(kAsidePrefix.size());
  name.remove_suffix(3);
  if (name.size() < kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool fits = kShape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                                       : name[i] == kShape[i];
    if (!fits) return std::nullopt;
  }
  std::string stamp(name.substr(0, kShape.size()));
  name.remove_prefix(kShape.size());
  unsigned n = 0;
  if (!name.empty()) {
    const char* end = name.data() + name.size();
    const auto [at, ec] = std::from_chars(name.data() + 1, end, n);
    if (name[0] != '_' || ec != std::errc() || at != end) return std::nullopt;
  }
  return std::pair{std::move(stamp), n};
}

// The copy an activation set aside last, if any stands in the folder.
std::optional<fs::path> newest_aside(const fs::path& dir) {
  std::optional<std::pair<std::pair<std::string, unsigned>, fs::path>> newest;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const auto order = aside_order(entry.path().filename().string());
    if (!order || !entry.is_regular_file(ec)) continue;
    if (!newest || newest->first < *order) newest.emplace(*order, entry.path());
  }
  if (!newest) return std::nullopt;
  return newest->second;
}

// An activation killed after it moved the live file left its companions at the live name: they
// belong to the copy it set aside last, so they join it under its stamp, before anything takes
// them for the companions of a live database and sets them aside under another. Such a log is
// empty, written into its file before anything moved; one that still holds frames is no
// activation's and would be read into a copy it does not belong to, so all is left in place.
void rejoin_parted_companions(const fs::path& dir, const fs::path& live) {
  if (present(live) || !any_present(live)) return;
  const auto aside = newest_aside(dir);
  if (!aside) return;
  auto log = core::logger("korvanta");
  std::error_code ec;
  if (const fs::path wal = with_suffix(live, "-wal"); present(wal) && fs::file_size(wal, ec) != 0) {
    log->warn("Restore activation: {} holds a log but no database stands beside it; left in place",
              wal.string());
    return;
  }
  for (std::string_view suffix : kSetAside) {
    const fs::path from = with_suffix(live, suffix);
    if (suffix.empty() || !present(from)) continue;
    const fs::path to = with_suffix(*aside, suffix);
    if (auto err = rename_no_replace(from, to))
      log->error("Restore activation: {} could not be moved beside {}: {}", from.string(),
                 aside->string(), *err);
    else
      log->info("Restore activation: {} moved beside the replaced database as {}", from.string(),
                to.string());
  }
}

}  // namespace

void activate_pending_restore(const std::string& database_path) {
  auto log = core::logger("korvanta");
  const fs::path live(database_path);
  const fs::path dir = live.parent_path().empty() ? fs::path(".") : live.parent_path();
  const fs::path pending = dir / "pending_restore.db";
  rejoin_parted_companions(dir, live);
  if (!present(pending)) return;

  if (auto problem = check_database_file(pending)) {
    log->error("Restore activation failed: {} is not a usable database ({}); it stays in place",
               pending.string(), *problem);
    return;
  }

  // Locked before it is renamed in, and the lock kept: from the rename on it is the live file,
  // this server's whatever name reaches it. One another process holds is left to that one.
  if (const auto taken = db::lock_database_file(pending.string());
      taken.lock != db::FileLock::held) {
    log->error("Restore activation failed: {} cannot be locked ({}); it stays in place",
               pending.string(),
               taken.lock == db::FileLock::in_use ? "in use by another server"
                                                  : std::strerror(taken.error));
    return;
  }

  // Stale companions of the pending file would be read as its log once it is live: they
  // belong to no database the restore wrote, so the activation refuses rather than guess.
  for (auto suffix : kCompanions) {
    if (present(with_suffix(pending, suffix))) {
      log->error("Restore activation failed: {} lies beside the pending restore; remove it first",
                 with_suffix(pending, suffix).string());
      return;
    }
  }

  if (auto problem = checkpoint_live_log(live)) {
    log->error("Restore activation failed: the write-ahead log of {} could not be written into "
               "it ({}); nothing is moved and {} waits for the next start",
               live.string(), *problem, pending.string());
    return;
  }

  if (any_present(live)) {
    const std::string stamp = core::format_local(core::now(), "%Y-%m-%d_%H-%M-%S");
    const std::string prefix = std::string(kAsidePrefix) + stamp;
    fs::path aside = dir / (prefix + ".db");
    for (int n = 1; any_present(aside); ++n)
      aside = dir / (prefix + "_" + std::to_string(n) + ".db");

    // Main file first, then its companions; on a failure everything moved goes back, so the
    // live database stays whole together with its log.
    std::vector<std::pair<fs::path, fs::path>> moved;
    const char* kill = std::getenv(kKillAfterFirstRename);
    const bool kill_after_first = kill && std::string_view(kill) == "1";
    for (std::string_view suffix : kSetAside) {
      const fs::path from = with_suffix(live, suffix);
      if (!present(from)) continue;
      if (auto err = rename_no_replace(from, with_suffix(aside, suffix))) {
        log->error("Kon huidige database niet opzij zetten: {}", *err);
        for (const auto& [orig, now_at] : moved) rename_no_replace(now_at, orig);
        return;  // the pending file waits for the next start
      }
      moved.emplace_back(from, with_suffix(aside, suffix));
      if (kill_after_first && moved.size() == 1) ::raise(SIGKILL);
    }
    if (present(aside)) log->info("Huidige database bewaard als {}", aside.string());
  }

  if (auto err = rename_no_replace(pending, live)) {
    log->error("Restore activation failed: {}", *err);
    return;
  }
  log->info("Pending restore geactiveerd — nieuwe live database: {}", database_path);
}

}  // namespace korvanta::app
