/*
 * Table-driven checks of three text helpers: one cuts a SQL script into pieces to run one by one,
 * one tells a repeated schema change from a real failure, and one strips white space from both
 * ends. The first two tests walk a list of cases with EXPECT and print the case beside a mismatch,
 * so one wrong case does not hide those after it.
 */
#include "db/splitter.h"

#include <gtest/gtest.h>

namespace korvanta::db {
namespace {

// A statement closes at a line that ends in ';' once trailing white space is ignored. So "SELECT
// 1; -- x" runs on into the next line, while a ';' that ends a line inside quotes does cut. Once a
// trigger's body is open, the ';' of its inner statements no longer cuts and a line of only END;
// closes it.
TEST(SplitSqlStatements, CutsByWholeLines) {
  struct Case {
    const char* name;
    std::string script;
    // Kept lines come back with a '\n' even when the script's last line had none: "SELECT 1;" is
    // expected as "SELECT 1;\n".
    std::vector<std::string> statements;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"only comments and blanks", "-- one\n\n   -- two\n\t\n", {}},
      {"one line", "SELECT 1;", {"SELECT 1;\n"}},
      {"leading blank lines stay", "\n\nSELECT 1;\n", {"\n\nSELECT 1;\n"}},
      {"comment lines left out, trailing comments kept",
       "CREATE TABLE t (\n-- why\n  a INT, -- note\n  b INT\n);\nSELECT 2;\n",
       {"CREATE TABLE t (\n  a INT, -- note\n  b INT\n);\n", "SELECT 2;\n"}},
      {"trigger body",
       "CREATE TRIGGER x BEFORE INSERT ON t\nWHEN NEW.a IS NULL\nBEGIN\n  SELECT RAISE(ABORT, "
       "'no');\nEND;\nSELECT 3;\n",
       {"CREATE TRIGGER x BEFORE INSERT ON t\nWHEN NEW.a IS NULL\nBEGIN\n  SELECT RAISE(ABORT, "
        "'no');\nEND;\n",
        "SELECT 3;\n"}},
      {"trigger body in lower case, BEGIN ending a line, END; among blanks",
       "create trigger x after insert on t begin\n  update t set a = 1;\n  -- gone\n  end;  \n",
       {"create trigger x after insert on t begin\n  update t set a = 1;\n  end;  \n"}},
      {"a tab before BEGIN opens no body",
       "CREATE TRIGGER x\tBEGIN\nSELECT 1;\nEND;\n",
       {"CREATE TRIGGER x\tBEGIN\nSELECT 1;\n", "END;\n"}},
      {"unclosed trigger runs to the end",
       "CREATE TRIGGER x BEGIN\nSELECT 1;\n",
       {"CREATE TRIGGER x BEGIN\nSELECT 1;\n"}},
      {"carriage returns", "SELECT 1;\r\nSELECT 2;\r", {"SELECT 1;\n", "SELECT 2;\r\n"}},
      {"a line of only ';'", "SELECT 1\n;\n", {"SELECT 1\n;\n"}},
      {"blank tail dropped", "SELECT 1;\n  \n\n", {"SELECT 1;\n"}},
      {"unterminated tail kept", "SELECT 1;\nSELECT 2", {"SELECT 1;\n", "SELECT 2\n"}},
      {"comment after ';' continues the statement", "SELECT 1; -- x\nSELECT 2;\n",
       {"SELECT 1; -- x\nSELECT 2;\n"}},
      {"quotes are not parsed", "INSERT INTO t VALUES ('a;\nb');\n",
       {"INSERT INTO t VALUES ('a;\n", "b');\n"}},
      {"unicode white space trims", "\xC2\xA0-- note\nSELECT 1;\xE3\x80\x80\n",
       {"SELECT 1;\xE3\x80\x80\n"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_sql_statements(c.script), c.statements) << c.name;
  }
}

// A missing column counts as a repeat only when the statement's first word is ALTER or UPDATE, in
// upper or lower case and after leading white space. UPDATEX fails that test because the whole
// word must match.
TEST(AlreadyAppliedError, OnlyWhatARepeatRunProduces) {
  // The kind and code are the same for each error made here, so the answer can turn only on the
  // message and the statement.
  auto db = [](std::string m) { return DbError{DbError::Kind::Database, 1, std::move(m)}; };
  struct Case {
    DbError error;
    const char* statement;
    bool applied;
  };
  const Case cases[] = {
      {db("duplicate column name: vat_code"), "ALTER TABLE t ADD COLUMN vat_code TEXT", true},
      {db("DUPLICATE COLUMN NAME: x"), "alter table t add column x", true},
      {db("table t already exists"), "CREATE TABLE t (a)", true},
      {db("index ix already exists"), "CREATE INDEX ix ON t(a)", true},
      {db("no such column: approver_role"), "UPDATE approval_rules SET a = approver_role", true},
      {db("no such column: \"approver_role\""), "\n  ALTER TABLE approval_rules DROP COLUMN "
                                                "approver_role", true},
      {db("no such column: a"), "update\xC2\xA0t SET b = a", true},
      {db("no such column: a"), "UPDATEX t SET b = a", false},
      // A misspelt column in a creation is a fault, not a repeat.
      {db("no such column: nmae"), "CREATE INDEX ix ON t(nmae)", false},
      {db("no such table: main.t"), "INSERT INTO t VALUES (1)", false},
      {db("no such index: ix"), "DROP INDEX ix", false},
      {db("UNIQUE constraint failed: t.id"), "INSERT INTO t VALUES (1)", false},
      {db("near \"CREAT\": syntax error"), "CREAT TABLE t (a)", false},
      {DbError{DbError::Kind::PoolTimedOut, 0, {}}, "CREATE TABLE t (a)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_already_applied_error(c.error, c.statement), c.applied)
        << c.error.message << " / " << c.statement;
  }
  // Called without a statement, a missing column does count as applied, although the same message
  // beside a CREATE INDEX above does not. A missing table stays a failure either way.
  EXPECT_TRUE(is_already_applied_error(db("no such column: x")));
  EXPECT_FALSE(is_already_applied_error(db("no such table: x")));
}

TEST(TrimWhiteSpace, UnicodeSetAtBothEnds) {
  // The tail holds U+2028 (three bytes) and U+0085 (two bytes), so trimming has to remove whole
  // UTF-8 sequences. The space between x and y stays.
  EXPECT_EQ(trim_white_space(" \t\r\n x y \xE2\x80\xA8\xC2\x85"), "x y");
  EXPECT_EQ(trim_white_space("\xC3\xA9"), "\xC3\xA9");  // é is not white space
  EXPECT_EQ(trim_white_space("\xE3\x80\x80"), "");
  EXPECT_EQ(trim_white_space(""), "");
}

}  // namespace
}  // namespace korvanta::db
