// The check that a database file is one of this system, on copies of the full schema and of an
// older one changed with SQLite itself; and the read budget that interrupts what never ends.
#include "backup/system_check.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "db/pool.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"
#include "testing/database.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta::backup {
namespace {

namespace fs = std::filesystem;

// Runs SQL on the file with SQLite's own shell rules (several statements, the schema writable
// when asked), as a hostile writer could.
void change(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // SQLite allocates the message, so it is copied into a string before sqlite3_free; it is still
  // needed once the connection is closed. Freeing a null pointer, as after success, does nothing.
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  // Checked last, so the connection is closed even when the SQL failed and the file is no longer
  // held open by the time it is copied or checked.
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << text;
}

// A validation error gives its bare text, which can be compared directly with kForeignBackupText
// and the like; other errors give their full text.
std::string outcome(const core::Status& s) {
  if (s) return "ok";
  const auto* v = s.error().get_if<core::DomainError::Validation>();
  return v ? v->text : s.error().text();
}

TEST(SystemCheck, OnlyDatabasesOfOurSchemaScriptsPass) {
  testing::TempDir dir;
  // An installation of an earlier release: the first forty scripts only.
  const fs::path older = dir / "older.db";
  {
    // The pool lives in this block only, so its connections are closed before the cases below copy
    // the file.
    auto pool = db::Pool::connect("sqlite:" + older.string());
    ASSERT_TRUE(pool);
    ASSERT_EQ(db::run_schema_scripts(*pool, db::schema_scripts().first(40)).failed, 0u);
  }
  const std::string ours(kForeignBackupText);
  struct Case {
    const char* what;
    // Chooses the file the case starts from: the forty-script database when true, today's template
    // otherwise.
    bool older;
    std::string sql;
    std::string expected;
    std::string logged;  // the reason and the object of the refusal; empty: nothing logged
  };
  // Each case changes one thing, because the check stops at its first refusal. DROP COLUMN and ADD
  // COLUMN are caught by the text comparison, as SQLite rewrites the stored CREATE TABLE for them.
  // With writable_schema on, a case edits that stored text directly, which plants a rule without
  // rebuilding the table. DROP TABLE leaves no wrong object behind, so only the list of tables
  // that must be there finds it.
  const Case cases[] = {
      {"today's schema", false, "", "ok", ""},
      {"with the planner's statistics", false, "ANALYZE;", "ok", ""},
      {"an earlier release's, without the later tables and columns", true, "", "ok", ""},
      {"an index of its own", false, "CREATE INDEX idx_own ON companies(name);", ours,
       "index of its own 'idx_own'"},
      {"a column that no script adds again", false, "ALTER TABLE companies DROP COLUMN city;",
       ours, "other SQL for the table 'companies'"},
      {"a column of its own in an older table", true,
       "ALTER TABLE transactions ADD COLUMN note TEXT;", ours,
       "other SQL for the table 'transactions'"},
      {"a table missing that every release has", false, "DROP TABLE companies;", ours,
       "a table missing 'companies'"},
      {"a table under SQLite's own names", false,
       "PRAGMA writable_schema = ON; CREATE TABLE sqlite_r9(secret TEXT CHECK (length(secret) > "
       "3), copy AS (secret || '!'));",
       ours, "table under SQLite's own names 'sqlite_r9'"},
      {"SQLite's own table with other SQL", false,
       "ANALYZE; PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE "
       "sqlite_stat1(tbl,idx,stat CHECK (length(stat) > 1))' WHERE name = 'sqlite_stat1';",
       ours, "other SQL for SQLite's own table 'sqlite_stat1'"},
      {"a view under SQLite's own names", false,
       "PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES ('view', 'sqlite_x', "
       "'sqlite_x', 0, 'CREATE VIEW sqlite_x AS SELECT 1');",
       ours, "view under SQLite's own names 'sqlite_x'"},
      {"an index with SQL under SQLite's own names", false,
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET name = "
       "'sqlite_autoindex_documents_9', sql = replace(sql, 'idx_documents_tx', "
       "'sqlite_autoindex_documents_9') WHERE name = 'idx_documents_tx';",
       ours, "index under SQLite's own names 'sqlite_autoindex_documents_9'"},
      {"a table of ours cascading deletes of its own", false,
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'PRIMARY KEY "
       "(company_id, key)', 'PRIMARY KEY (company_id, key), FOREIGN KEY (company_id) "
       "REFERENCES companies(id) ON DELETE CASCADE') WHERE name = 'settings';",
       ours, "other SQL for the table 'settings'"},
      // Same columns, same keys: rules of its own that would hold the live database.
      {"a table of ours with a check of its own", false,
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'PRIMARY KEY "
       "(company_id, key)', 'PRIMARY KEY (company_id, key), CHECK (length(value) < 3)') WHERE "
       "name = 'settings';",
       ours, "other SQL for the table 'settings'"},
      {"a table of ours with a collation of its own", false,
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'key TEXT NOT "
       "NULL', 'key TEXT NOT NULL COLLATE NOCASE') WHERE name = 'settings';",
       ours, "other SQL for the table 'settings'"},
      {"an index under our name over other columns", false,
       "DROP INDEX idx_documents_tx; CREATE UNIQUE INDEX idx_documents_tx ON "
       "transactions(company_id);",
       ours, "other SQL for the index 'idx_documents_tx'"},
      {"no database at all", false, "", std::string(kNotABackupText), "file is not a database"},
      // Written into the schema table by hand, with no page: SQLite itself cannot read the
      // schema, which the log says.
      {"a table of SQLite's names without a page", false,
       "PRAGMA writable_schema = ON; INSERT INTO sqlite_master (type, name, tbl_name, rootpage, "
       "sql) VALUES ('table', 'sqlite_r9', 'sqlite_r9', 0, 'CREATE TABLE sqlite_r9(secret TEXT)');",
       std::string(kNotABackupText), "database disk image is malformed"},
  };
  // Numbers the files, so each case works on a fresh one and no change carries over to the next.
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = dir / ("case" + std::to_string(++n) + ".db");
    if (std::string_view(c.what) == "no database at all") {
      // The right sixteen opening bytes followed by filler: the file looks like SQLite at first
      // sight, but the rest of its header makes no sense. The zero byte is streamed apart because
      // a string literal would end at it.
      std::ofstream(file) << "SQLite format 3" << '\0' << std::string(200, 'x');
    } else {
      // Always a copy, since change() writes to the file and both sources are used again by later
      // cases.
      fs::copy_file(c.older ? older : testing::template_database(), file);
      if (!c.sql.empty()) change(file, c.sql);
    }
    // Made anew for each case and after the change, so it holds only the lines of the one check
    // below.
    testing::LogCapture log("korvanta::backup", spdlog::level::info);
    EXPECT_EQ(outcome(check_system_database(file.string(), ReadBudget())), c.expected) << c.what;
    std::vector<std::string> refusals;
    for (const auto& e : log.events()) refusals.push_back(e.text);
    // A file SQLite cannot read is refused as none, with SQLite's reason; any other as foreign.
    const std::string head = c.expected == kNotABackupText
                                 ? "Backup refused, no sound SQLite database: "
                                 : "Backup refused, no database of this system: ";
    // A file that passes must log nothing and a refused one exactly one line, such as "Backup
    // refused, no database of this system: index of its own 'idx_own'".
    const std::vector<std::string> expected_log =
        c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{head + c.logged};
    EXPECT_EQ(refusals, expected_log) << c.what;
  }
  // The check itself keeps to the budget.
  EXPECT_EQ(outcome(check_system_database(testing::template_database().string(),
                                          ReadBudget(std::chrono::seconds(0)))),
            kReadTooLongText);
}

// First on a ForeignDatabase, which is opened with its budget, then on a plain connection that
// gets one for a while and must work normally afterwards.
TEST(ReadBudget, InterruptsAStatementThatNeverEndsAndLeavesTheConnectionFree) {
  testing::TempDir dir;
  const fs::path file = dir / "endless.db";
  // The recursion has no LIMIT, so count(*) never gets to give its one row. Creating the view only
  // stores its text, so this call returns at once.
  change(file,
         "CREATE VIEW endless AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
         "SELECT count(*) FROM r;");
  {
    const ReadBudget budget(std::chrono::milliseconds(200));
    auto foreign = ForeignDatabase::open(file.string(), budget);
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(foreign->each_row("SELECT * FROM endless", [](sqlite3_stmt*) {}));
    // Tells the interruption apart from a statement that failed for another reason, which would
    // also make each_row return false.
    EXPECT_TRUE(budget.spent());
  }
  // On a connection of ours the budget holds only while it is put there.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  {
    // With no time at all the budget is spent from the start, so the outcome does not depend on
    // how fast the machine is.
    const ReadBudget spent(std::chrono::seconds(0));
    // Declared after the budget and so destroyed before it: the connection is released while the
    // budget still exists.
    BudgetOnConnection limited(db, spent);
    // This statement does end, after joining 2 by 100000 rows, so a false result comes from the
    // budget and not from an endless query.
    EXPECT_FALSE(step_rows(db, "SELECT count(*) FROM (SELECT 1 UNION ALL SELECT 2) , "
                               "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r "
                               "LIMIT 100000) SELECT n FROM r)",
                           [](sqlite3_stmt*) {}));
  }
  // Starts at zero, so the 100000 below can only have come from the row callback.
  std::int64_t rows = 0;
  // The same connection as in the block above, now without a budget: the count runs to its end, so
  // the earlier interruption left nothing behind.
  EXPECT_TRUE(step_rows(db,
                        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT "
                        "100000) SELECT count(*) FROM r",
                        [&](sqlite3_stmt* s) { rows = sqlite3_column_int64(s, 0); }));
  EXPECT_EQ(rows, 100000);
  sqlite3_close(db);
}

}  // namespace
}  // namespace korvanta::backup
