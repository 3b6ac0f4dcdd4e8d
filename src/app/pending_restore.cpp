#include "app/pending_restore.h"

#include <fcntl.h>
#include <stdio.h>

#include <array>
#include <cerrno>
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

// Why the file cannot become the live database, or nullopt when it is a sound SQLite file.
std::optional<std::string> check_database_file(const fs::path& file) {
  {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 16> header{};
    if (!in.read(header.data(), header.size()) ||
        std::memcmp(header.data(), "SQLite format 3\0", 16) != 0)
      return "no SQLite database header";
  }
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

}  // namespace

void activate_pending_restore(const std::string& database_path) {
  auto log = core::logger("korvanta");
  const fs::path live(database_path);
  const fs::path dir = live.parent_path().empty() ? fs::path(".") : live.parent_path();
  const fs::path pending = dir / "pending_restore.db";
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

  if (any_present(live)) {
    const std::string stamp = core::format_local(core::now(), "%Y-%m-%d_%H-%M-%S");
    fs::path aside = dir / ("pre_restore_" + stamp + ".db");
    for (int n = 1; any_present(aside); ++n)
      aside = dir / ("pre_restore_" + stamp + "_" + std::to_string(n) + ".db");

    // Main file first, then its companions; on a failure everything moved goes back, so the
    // live database stays whole together with its log.
    std::vector<std::pair<fs::path, fs::path>> moved;
    for (std::string_view suffix : kSetAside) {
      const fs::path from = with_suffix(live, suffix);
      if (!present(from)) continue;
      if (auto err = rename_no_replace(from, with_suffix(aside, suffix))) {
        log->error("Kon huidige database niet opzij zetten: {}", *err);
        for (const auto& [orig, now_at] : moved) rename_no_replace(now_at, orig);
        return;  // the pending file waits for the next start
      }
      moved.emplace_back(from, with_suffix(aside, suffix));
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
