#include "backup/system_check.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/assert.h"
#include "core/log.h"
#include "db/identifiers.h"
#include "db/pool.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"

namespace korvanta::backup {

namespace {

namespace fs = std::filesystem;

std::string column_text(sqlite3_stmt* s, int i) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}
std::optional<std::string> opt_column_text(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return column_text(s, i);
}

struct SchemaEntry {
  std::string type, name, table;
  std::optional<std::string> sql;
};

bool read_schema(sqlite3* db, std::vector<SchemaEntry>& out) {
  return step_rows(db, "SELECT type, name, tbl_name, sql FROM main.sqlite_master",
                   [&](sqlite3_stmt* s) {
                     out.push_back({column_text(s, 0), column_text(s, 1), column_text(s, 2),
                                    opt_column_text(s, 3)});
                   });
}

std::set<std::string> column_names(sqlite3* db, const std::string& table) {
  std::set<std::string> names;
  (void)step_rows(db, "PRAGMA main.table_xinfo(" + db::quote_identifier(table) + ")",
                  [&](sqlite3_stmt* s) { names.insert(column_text(s, 1)); });
  return names;
}

// SQLite keeps names that begin with "sqlite_", in any letter case, to itself.
bool is_sqlite_own(std::string_view name) {
  return name.size() >= 7 && sqlite3_strnicmp(name.data(), "sqlite_", 7) == 0;
}

// What our schema scripts make or once made: found by running them, one by one, on an empty
// database and reading its schema after each. The SQL of an object decides all of it (a
// table's columns, keys, checks, collations and kind are in its text), so an object must have,
// byte for byte, a text that a script gave it.
struct Catalogue {
  // (type, name): the SQL texts it had.
  std::map<std::pair<std::string, std::string>, std::set<std::string>> objects;
  std::set<std::string> always;  // the tables that the schema has after every script
  std::map<std::string, std::set<std::string>> columns_now;  // today's tables and columns
  // SQLite's own tables as it makes them for our schema (the AUTOINCREMENT counters and the
  // planner's statistics), by name: their SQL.
  std::map<std::string, std::string> sqlite_tables;
};

Catalogue build_catalogue() {
  Catalogue known;
  auto pool = db::Pool::connect("sqlite::memory:", db::PoolOptions{.max_connections = 1});
  KORVANTA_ASSERT(pool.has_value(), "an empty in-memory database opens");
  auto conn = pool->acquire();
  KORVANTA_ASSERT(conn.has_value(), "the in-memory database has its connection");
  sqlite3* db = conn->raw();
  std::set<std::string> tables;
  const auto scripts = db::schema_scripts();
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    (void)db::run_schema_scripts_quietly(*conn, scripts.subspan(i, 1));
    std::vector<SchemaEntry> entries;
    KORVANTA_ASSERT(read_schema(db, entries), "the schema of our own scripts reads");
    tables.clear();
    for (const auto& e : entries) {
      if (is_sqlite_own(e.name)) continue;
      auto& texts = known.objects[{e.type, e.name}];
      if (e.sql) texts.insert(*e.sql);
      if (e.type == "table") tables.insert(e.name);
    }
    if (i == 0) {
      known.always = tables;
    } else {
      std::erase_if(known.always, [&](const std::string& t) { return !tables.contains(t); });
    }
  }
  for (const auto& t : tables) known.columns_now[t] = column_names(db, t);
  // The statistics tables are there once the planner has been asked to gather them.
  KORVANTA_ASSERT(conn->execute_batch("ANALYZE").has_value(), "our own schema is analysed");
  std::vector<SchemaEntry> entries;
  KORVANTA_ASSERT(read_schema(db, entries), "the schema of our own scripts reads");
  for (const auto& e : entries)
    if (is_sqlite_own(e.name) && e.type == "table" && e.sql) known.sqlite_tables[e.name] = *e.sql;
  return known;
}

const Catalogue& catalogue() {
  static const Catalogue known = build_catalogue();
  return known;
}

std::shared_ptr<spdlog::logger> check_log() { return core::logger("korvanta::backup"); }

// The refusal, with the reason in the log only; a name from the file is cut short and kept to
// printable ASCII there.
std::unexpected<core::DomainError> foreign(std::string_view reason, std::string_view name) {
  std::string shown;
  for (char c : name.substr(0, 80)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  check_log()->info("Backup refused, no database of this system: {} '{}'", reason, shown);
  return core::fail(core::DomainError::validation(std::string(kForeignBackupText)));
}

// What the budget or the file answers when a read on it fails.
std::unexpected<core::DomainError> unreadable(const ReadBudget& budget, std::string_view what,
                                              std::string_view name) {
  if (budget.spent()) return core::fail(ReadBudget::refusal());
  return foreign(what, name);
}

// Why an object under SQLite's own names is not SQLite's own, or nothing when it is: one of
// SQLite's tables with the SQL SQLite gives it, or the index SQLite makes for a UNIQUE or
// PRIMARY KEY constraint of one of our tables ("sqlite_autoindex_<table>_<n>", without SQL).
std::optional<std::string> not_sqlite_own(const SchemaEntry& e, const Catalogue& known) {
  if (e.type == "table") {
    const auto it = known.sqlite_tables.find(e.name);
    if (it == known.sqlite_tables.end()) return "table under SQLite's own names";
    if (e.sql != it->second) return "other SQL for SQLite's own table";
    return std::nullopt;
  }
  if (e.type == "index" && !e.sql && known.objects.contains({"table", e.table})) {
    const std::string prefix = "sqlite_autoindex_" + e.table + "_";
    std::string_view n = e.name;
    if (n.starts_with(prefix)) {
      n.remove_prefix(prefix.size());
      if (!n.empty() && !n.starts_with('0') &&
          std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    }
  }
  return e.type + " under SQLite's own names";
}

core::Status check_objects(sqlite3* db, const ReadBudget& budget) {
  const Catalogue& known = catalogue();
  std::vector<SchemaEntry> entries;
  if (!read_schema(db, entries)) return unreadable(budget, "schema unreadable", "");
  std::set<std::string> tables;
  for (const auto& e : entries) {
    if (is_sqlite_own(e.name)) {
      if (auto why = not_sqlite_own(e, known)) return foreign(*why, e.name);
      continue;
    }
    const auto it = known.objects.find({e.type, e.name});
    if (it == known.objects.end()) return foreign(e.type + " of its own", e.name);
    // Every object is one of ours to the letter, as some script left it: a table with a CHECK,
    // a collation, a key or a column of its own, or an index of ours over other columns, would
    // hold the live database to rules our code does not keep.
    if (!e.sql || !it->second.contains(*e.sql)) return foreign("other SQL for the " + e.type, e.name);
    if (e.type == "table") tables.insert(e.name);
  }
  for (const auto& t : known.always)
    if (!tables.contains(t)) return foreign("a table missing", t);
  return {};
}

// The URL of the pool for a path: what the URL reader would take for its own is escaped.
std::string url_of(const std::string& path) {
  std::string url = "sqlite:";
  for (char c : path) {
    if (c == '%') url += "%25";
    else if (c == '?') url += "%3F";
    else url += c;
  }
  return url;
}

// Our schema scripts over a copy of the file, as the next start would run them over it.
core::Status check_migration(const std::string& path, const ReadBudget& budget) {
  auto copy = TempFile::create(temp_directory(), "korvanta_check_", ".db");
  if (!copy) return core::fail(core::DomainError::internal("check copy: " + copy.error().text()));
  copy->close();
  std::error_code ec;
  fs::copy_file(path, copy->path(), fs::copy_options::overwrite_existing, ec);
  if (ec) return core::fail(core::DomainError::internal("check copy: " + ec.message()));
  struct Leftovers {
    const std::string& base;
    ~Leftovers() {
      for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((base + suffix).c_str());
    }
  } leftovers{copy->path()};

  auto pool = db::Pool::connect(url_of(copy->path()), db::PoolOptions{.max_connections = 1});
  if (!pool) return unreadable(budget, "copy does not open", "");
  auto conn = pool->acquire();
  if (!conn) return core::fail(core::DomainError::internal("check copy: " + conn.error().text()));
  BudgetOnConnection limited(conn->raw(), budget);
  // The copy is thrown away: no journal on disk, no waiting for the disk.
  (void)conn->execute_batch("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
  const auto counts = db::run_schema_scripts_quietly(*conn, db::schema_scripts());
  if (budget.spent()) return core::fail(ReadBudget::refusal());
  if (counts.failed != 0) return foreign("schema scripts failed over it", std::to_string(counts.failed));
  for (const auto& [table, columns] : catalogue().columns_now)
    if (column_names(conn->raw(), table) != columns)
      return unreadable(budget, "other columns after the schema scripts in", table);
  return {};
}

}  // namespace

core::Status check_system_database(const std::string& path, const ReadBudget& budget) {
  KORVANTA_CHECK(check_database_file(path, budget));
  {
    auto db = ForeignDatabase::open(path, budget);
    if (!db) return unreadable(budget, "does not open", "");
    KORVANTA_CHECK(check_objects(db->handle(), budget));
  }
  return check_migration(path, budget);
}

}  // namespace korvanta::backup
