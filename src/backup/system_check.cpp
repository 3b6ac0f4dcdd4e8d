#include "backup/system_check.h"

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>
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
  std::string type, name;
  std::optional<std::string> sql;
};

// One column as PRAGMA table_xinfo tells it: name, declared type, not null, default, place in
// the primary key, hidden (a generated column).
using Column = std::tuple<std::string, std::string, std::int64_t, std::optional<std::string>,
                          std::int64_t, std::int64_t>;
// One foreign key column as PRAGMA foreign_key_list tells it: parent table, column, parent
// column, on update, on delete, match.
using ForeignKey =
    std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

struct TableShape {
  std::vector<Column> columns;
  std::vector<ForeignKey> keys;
  std::string kind;  // PRAGMA table_list: type, without rowid, strict
};

bool read_schema(sqlite3* db, std::vector<SchemaEntry>& out) {
  return step_rows(db, "SELECT type, name, sql FROM main.sqlite_master", [&](sqlite3_stmt* s) {
    out.push_back({column_text(s, 0), column_text(s, 1), opt_column_text(s, 2)});
  });
}

bool read_table(sqlite3* db, const std::string& name, TableShape& out) {
  const std::string quoted = db::quote_identifier(name);
  const bool read =
      step_rows(db, "PRAGMA main.table_xinfo(" + quoted + ")",
                [&](sqlite3_stmt* s) {
                  out.columns.emplace_back(column_text(s, 1), column_text(s, 2),
                                           sqlite3_column_int64(s, 3), opt_column_text(s, 4),
                                           sqlite3_column_int64(s, 5), sqlite3_column_int64(s, 6));
                }) &&
      step_rows(db, "PRAGMA main.foreign_key_list(" + quoted + ")",
                [&](sqlite3_stmt* s) {
                  out.keys.emplace_back(column_text(s, 2), column_text(s, 3), column_text(s, 4),
                                        column_text(s, 5), column_text(s, 6), column_text(s, 7));
                }) &&
      step_rows(db, "PRAGMA main.table_list(" + quoted + ")", [&](sqlite3_stmt* s) {
        out.kind = column_text(s, 2) + "/" + column_text(s, 4) + "/" + column_text(s, 5);
      });
  return read && !out.columns.empty() && !out.kind.empty();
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

// Every version of one of our tables that the schema scripts left behind, script by script.
struct KnownTable {
  std::set<Column> columns;
  std::set<ForeignKey> keys;
  std::set<std::string> kinds;
};

// What our schema scripts make or once made: found by running them, one by one, on an empty
// database and reading its schema after each.
struct Catalogue {
  // (type, name): the SQL texts it had (triggers and views are compared by them).
  std::map<std::pair<std::string, std::string>, std::set<std::string>> objects;
  std::map<std::string, KnownTable> tables;
  std::set<std::string> always;  // the tables that the schema has after every script
  std::map<std::string, std::set<std::string>> columns_now;  // today's tables and columns
};

Catalogue build_catalogue() {
  Catalogue known;
  auto pool = db::Pool::connect("sqlite::memory:", db::PoolOptions{.max_connections = 1});
  KORVANTA_ASSERT(pool.has_value(), "an empty in-memory database opens");
  auto conn = pool->acquire();
  KORVANTA_ASSERT(conn.has_value(), "the in-memory database has its connection");
  sqlite3* db = conn->raw();
  std::map<std::string, std::string> shape_read_for;  // table: the SQL its shape was read at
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
      if (e.type != "table") continue;
      tables.insert(e.name);
      const std::string sql = e.sql.value_or("");
      if (auto it = shape_read_for.find(e.name); it != shape_read_for.end() && it->second == sql)
        continue;  // unchanged since it was last read
      shape_read_for[e.name] = sql;
      TableShape shape;
      KORVANTA_ASSERT(read_table(db, e.name, shape), "a table of our own scripts reads");
      auto& t = known.tables[e.name];
      t.columns.insert(shape.columns.begin(), shape.columns.end());
      t.keys.insert(shape.keys.begin(), shape.keys.end());
      t.kinds.insert(shape.kind);
    }
    if (i == 0) {
      known.always = tables;
    } else {
      std::erase_if(known.always, [&](const std::string& t) { return !tables.contains(t); });
    }
  }
  for (const auto& t : tables) known.columns_now[t] = column_names(db, t);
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

core::Status check_objects(sqlite3* db, const ReadBudget& budget) {
  const Catalogue& known = catalogue();
  std::vector<SchemaEntry> entries;
  if (!read_schema(db, entries)) return unreadable(budget, "schema unreadable", "");
  std::set<std::string> tables;
  for (const auto& e : entries) {
    if (is_sqlite_own(e.name)) {
      // SQLite's own tables, and the indexes it makes for UNIQUE and PRIMARY KEY constraints
      // (which have no SQL of their own).
      if (e.type == "table" || (e.type == "index" && !e.sql)) continue;
      return foreign(e.type + " under SQLite's own names", e.name);
    }
    const auto it = known.objects.find({e.type, e.name});
    if (it == known.objects.end()) return foreign(e.type + " of its own", e.name);
    // Every object is one of ours to the letter, as some script left it: a table with a CHECK,
    // a collation or a conflict clause of its own, or an index of ours over other columns,
    // would hold the live database to rules our code does not keep.
    if (!e.sql || !it->second.contains(*e.sql)) return foreign("other SQL for the " + e.type, e.name);
    if (e.type == "table") {
      TableShape shape;
      if (!read_table(db, e.name, shape)) return unreadable(budget, "table unreadable", e.name);
      const KnownTable& ours = known.tables.at(e.name);
      for (const auto& c : shape.columns)
        if (!ours.columns.contains(c)) return foreign("a column of its own in", e.name);
      for (const auto& k : shape.keys)
        if (!ours.keys.contains(k)) return foreign("a foreign key of its own in", e.name);
      if (!ours.kinds.contains(shape.kind)) return foreign("another kind of table", e.name);
      tables.insert(e.name);
    }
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
