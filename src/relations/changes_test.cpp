#include "relations/changes.h"

#include <gtest/gtest.h>

#include "testing/database.h"

namespace korvanta::relations {
namespace {

// The stored name of R1, "-" when there is no such row.
std::string stored_name(db::Executor& ex) {
  auto row = ex.fetch_optional("SELECT name FROM relations WHERE company_id = 'acme' AND id = 'R1'");
  if (!row) return "read failed: " + row.error().text();
  if (!*row) return "-";
  auto name = (*row)->text(0);
  return name ? *name : "unreadable";
}

// The held payload is read for its "id" and "name" only; anything else in it is passed over.
TEST(RelationChange, AppliesWhatThePayloadHolds) {
  struct Case {
    const char* operation;
    const char* payload;
    const char* error;  // "" for a change carried out
    const char* name;   // the stored name of R1 afterwards, "-" for no row
  };
  const Case cases[] = {
      {"create", R"({"id":"R1","name":"Bakker BV","city":{"a":[1,2]}})", "", "Bakker BV"},
      {"create", R"({"name":"Bakker BV"})", "missing id in payload", "-"},
      {"create", R"({"id":5,"name":"Bakker BV"})", "missing id in payload", "-"},
      {"create", R"({"id":"R1","id":7})", "missing id in payload", "-"},
      {"create", R"({"id":"R1","name":3})", "", ""},
      {"create", R"({"name":"a","id":"R1","name":"b"})", "", "b"},
      {"create", R"({"id":"R1","name":"a"} x)", "payload: not valid JSON", "-"},
      {"create", R"({"id":"R1",})", "payload: not valid JSON", "-"},
      {"create", "", "payload: not valid JSON", "-"},
      {"create", R"(["R1","a"])", "payload: not a JSON object", "-"},
      {"create", "\"R1\"", "payload: not a JSON object", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    testing::CompanyDatabase db;
    auto tx = *db.pool().begin_immediate();
    auto done = apply_relation_change(tx, "acme", c.operation, "", c.payload);
    EXPECT_EQ(done ? std::string() : done.error().text(), c.error);
    EXPECT_EQ(stored_name(tx), c.name);
  }
}

TEST(RelationChange, AnUpdateRenamesAndADeleteRemoves) {
  testing::CompanyDatabase db;
  auto tx = *db.pool().begin_immediate();
  ASSERT_TRUE(apply_relation_change(tx, "acme", "create", "", R"({"id":"R1","name":"a"})"));
  ASSERT_TRUE(apply_relation_change(tx, "acme", "update", "R1", R"({"id":"R9","name":"b"})"));
  EXPECT_EQ(stored_name(tx), "b");
  ASSERT_TRUE(apply_relation_change(tx, "acme", "delete", "R1", "not even JSON"));
  EXPECT_EQ(stored_name(tx), "-");
}

}  // namespace
}  // namespace korvanta::relations
