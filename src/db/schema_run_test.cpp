#include "db/schema_run.h"

#include <gtest/gtest.h>

#include "db/pool_log.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta::db {
namespace {

using korvanta::testing::LogCapture;
using korvanta::testing::TempDir;

constexpr std::string_view kScript1 =
    "-- accounts\n"
    "CREATE TABLE IF NOT EXISTS a (id TEXT PRIMARY KEY, role TEXT DEFAULT 'Admin');\n"
    "ALTER TABLE a ADD COLUMN grp TEXT;\n"
    "CREATE INDEX ix_bad ON a(missing_col);\n"  // fails every time, not as a repeat
    "INSERT OR IGNORE INTO a (id) VALUES ('u1');\n";
constexpr std::string_view kScript2 =
    "UPDATE a SET grp = role WHERE grp IS NULL;\n"
    "ALTER TABLE a DROP COLUMN role;\n"
    "CREATE TABLE c (x);\n"
    "   \n"
    "INSERT INTO nope VALUES (1);\n"
    "CREATE TABLE IF NOT EXISTS d (x);\n";

TEST(SchemaRun, RepeatRunsSkipWhatWasAppliedAndLogEveryOtherFailure) {
  TempDir dir;
  auto pool = Pool::connect("sqlite:" + dir.file("schema.db"));
  ASSERT_TRUE(pool);
  const SchemaScript scripts[] = {{1, "001_a", kScript1}, {2, "002_b", kScript2}};

  {
    LogCapture log(kLogTarget, spdlog::level::debug);
    auto first = run_schema_scripts(*pool, scripts);
    EXPECT_EQ(first.executed, 7u);
    EXPECT_EQ(first.skipped, 0u);
    EXPECT_EQ(first.failed, 2u);
    auto errors = log.at(spdlog::level::err);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].text,
              "Migration statement FAILED (not an 'already applied' error — check the schema): "
              "error returned from database: (1) no such column: missing_col\n"
              "  statement: CREATE INDEX ix_bad ON a(missing_col);");
    EXPECT_EQ(errors[1].text,
              "Migration statement FAILED (not an 'already applied' error — check the schema): "
              "error returned from database: (1) no such table: nope\n"
              "  statement: INSERT INTO nope VALUES (1);");
  }
  // The statements after a failure ran, and the back-fill moved the role before the drop.
  auto row = pool->fetch_one("SELECT grp FROM a WHERE id = 'u1'");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->text(0), "Admin");
  EXPECT_TRUE(pool->fetch_all("SELECT * FROM d"));

  LogCapture log(kLogTarget, spdlog::level::debug);
  auto second = run_schema_scripts(*pool, scripts);
  EXPECT_EQ(second.executed, 3u);  // the two conditional creations and the insert
  EXPECT_EQ(second.skipped, 4u);   // ADD COLUMN, UPDATE and DROP of the removed column, CREATE
  EXPECT_EQ(second.failed, 2u);
  auto debug = log.at(spdlog::level::debug);
  ASSERT_EQ(debug.size(), 4u);
  EXPECT_EQ(debug[0].text,
            "Migration statement skipped (already applied): error returned from database: (1) "
            "duplicate column name: grp");
}

TEST(SchemaRun, FailedStatementShowsItsFirst200Characters) {
  TempDir dir;
  auto pool = Pool::connect("sqlite:" + dir.file("long.db"));
  ASSERT_TRUE(pool);
  // 250 characters, most of them two bytes long: the cut counts characters, not bytes.
  std::string body;
  for (int i = 0; i < 250 - 29; ++i) body += "\xC3\xA9";
  const std::string statement = "INSERT INTO nope VALUES ('" + body + "');";
  ASSERT_EQ(statement.size() - body.size() / 2, 250u);
  std::string expected = statement.substr(0, 26);
  for (int i = 0; i < 200 - 26; ++i) expected += "\xC3\xA9";
  const std::string script = "  \n" + statement + "\n";
  const SchemaScript scripts[] = {{1, "001", script}};

  LogCapture log(kLogTarget, spdlog::level::info);
  auto counts = run_schema_scripts(*pool, scripts);
  EXPECT_EQ(counts.failed, 1u);
  auto errors = log.at(spdlog::level::err);
  ASSERT_EQ(errors.size(), 1u);
  auto at = errors[0].text.find("\n  statement: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(errors[0].text.substr(at + 14), expected);
}

TEST(SchemaRun, SkipsLeaveNoTraceAtInfo) {
  TempDir dir;
  auto pool = Pool::connect("sqlite:" + dir.file("quiet.db"));
  ASSERT_TRUE(pool);
  const SchemaScript scripts[] = {
      {1, "001", "CREATE TABLE IF NOT EXISTS t (a);\nALTER TABLE t ADD COLUMN b;\n"}};
  run_schema_scripts(*pool, scripts);
  LogCapture log(kLogTarget, spdlog::level::info);
  auto counts = run_schema_scripts(*pool, scripts);
  EXPECT_EQ(counts.skipped, 1u);
  EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace korvanta::db
