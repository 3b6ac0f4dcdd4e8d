#include "testing/database.h"

#include <gtest/gtest.h>

namespace korvanta::testing {
namespace {

// Each test database is a copy: what one test writes, neither the template nor the next test
// database sees; and the copy is the whole schema, not an empty file.
TEST(TemplateDatabase, EachTestDatabaseIsAnIndependentCopyOfTheFullSchema) {
  const auto template_size = std::filesystem::file_size(template_database());
  TestDatabase first;
  // The last script's column: every script ran.
  EXPECT_EQ(first.count("SELECT COUNT(*) FROM pragma_table_info('audit_log') WHERE name = 'row_hash'"),
            1);
  EXPECT_EQ(first.count("SELECT COUNT(*) FROM companies"), 0);
  first.exec("INSERT INTO companies (id, name) VALUES ('A', 'A')");
  EXPECT_EQ(first.count("SELECT COUNT(*) FROM companies"), 1);

  TestDatabase second;
  EXPECT_EQ(second.count("SELECT COUNT(*) FROM companies"), 0);
  EXPECT_EQ(std::filesystem::file_size(template_database()), template_size);
  EXPECT_EQ(second.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(second.count("PRAGMA foreign_keys"), 1);
}

}  // namespace
}  // namespace korvanta::testing
