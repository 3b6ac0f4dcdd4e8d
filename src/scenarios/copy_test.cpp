// The copy statement's column lists, the copied-table texts and the list rows, read from a real
// SQLite result so that null and typed columns arrive as the database hands them over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/pool.h"
#include "scenarios/copy.h"

namespace korvanta::scenarios {
namespace {

using Names = std::vector<std::string>;

// Both lists are built from the same names because the copy uses one as the INSERT's columns and
// the other as its SELECT, matched by position. A different case or a leading space makes another
// name, so "Company_Id" and " company_id" are quoted and not replaced by "?".
TEST(ScenarioCopy, ColumnListsQuoteAndSwapOnlyTheExactCompanyColumn) {
  struct Case {
    Names names;
    Names quoted;
    Names select;
  };
  const Case cases[] = {
      {{"company_id", "id", "description"},
       {"\"company_id\"", "\"id\"", "\"description\""},
       {"?", "\"id\"", "\"description\""}},
      {{"Company_Id", "id"}, {"\"Company_Id\"", "\"id\""}, {"\"Company_Id\"", "\"id\""}},
      {{" company_id", "line nr"}, {"\" company_id\"", "\"line nr\""},
       {"\" company_id\"", "\"line nr\""}},
      {{"company_id"}, {"\"company_id\""}, {"?"}},
      // A quote inside stays part of the one identifier.
      {{"a\"b"}, {"\"a\"\"b\""}, {"\"a\"\"b\""}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_identifiers(c.names), c.quoted);
    EXPECT_EQ(copy_column_list(c.names), c.select);
  }
}

TEST(ScenarioCopy, CopiedTableTextsAndTableInfoNames) {
  // A table that gained no rows is still listed, with 0.
  EXPECT_EQ(copied_table_texts({{"journals", 3}, {"budgets", 0}}),
            (Names{"journals:3", "budgets:0"}));
  EXPECT_TRUE(copied_table_texts({}).empty());

  auto pool = db::Pool::connect("sqlite::memory:");
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->execute("CREATE TABLE t (company_id TEXT, \"line nr\" INTEGER, Amount TEXT)"));
  auto info = pool->fetch_all("PRAGMA table_info(\"t\")");
  ASSERT_TRUE(info);
  EXPECT_EQ(column_names(*info), (Names{"company_id", "line nr", "Amount"}));
}

// Each case removes one more source of the name, down to none at all, where the result must be
// absent and not an empty string.
TEST(ScenarioCopy, ListRowFallsBackForTheCreatorsName) {
  auto pool = db::Pool::connect("sqlite::memory:");
  ASSERT_TRUE(pool);
  struct Case {
    const char* display;
    const char* username;
    const char* created_by;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Jan", "jan", "u1", "Jan"},
      {nullptr, "jan", "u1", "jan"},
      {nullptr, nullptr, "u1", "u1"},
      {"", "jan", "u1", ""},  // an empty text is a value
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // The parameters are bound as creator, display name, username, which is not the order of the
    // fields in Case. A null pointer is turned into nullopt before a string is built from it, so
    // that SQLite receives NULL. The literal 42 arrives as an integer, which gives the created_at
    // check below a column that is not text.
    auto row = pool->fetch_one(
        "SELECT 'A__scn_1' AS id, 'A — x' AS name, 'A' AS parent_company_id, NULL AS "
        "scenario_label, NULL AS scenario_note, 42 AS scenario_created_at, ?1 AS "
        "scenario_created_by, ?2 AS creator_display_name, ?3 AS creator_username",
        {db::Param(c.created_by ? std::optional<std::string>(c.created_by) : std::nullopt),
         db::Param(c.display ? std::optional<std::string>(c.display) : std::nullopt),
         db::Param(c.username ? std::optional<std::string>(c.username) : std::nullopt)});
    ASSERT_TRUE(row);
    const auto item = list_row(*row);
    EXPECT_EQ(item.id, "A__scn_1");
    EXPECT_EQ(item.name, "A — x");
    EXPECT_EQ(item.parent_company_id, "A");
    EXPECT_EQ(item.label, std::nullopt);
    EXPECT_EQ(item.created_at, std::nullopt);  // not a text: absent
    // The display name is printed on failure to help tell the cases apart; three of the five print
    // "null".
    EXPECT_EQ(item.created_by_name, c.expected) << (c.display ? c.display : "null");
    // The id itself stays absent or present by its own column, whatever name was chosen.
    EXPECT_EQ(item.created_by.has_value(), c.created_by != nullptr);
  }
}

}  // namespace
}  // namespace korvanta::scenarios
