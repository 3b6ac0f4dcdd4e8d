#include "app/seeding.h"

#include <gtest/gtest.h>

#include <string>

#include "db/schema_scripts.h"

namespace korvanta::app {
namespace {

// The data fix that moves earlier easy_vat_url defaults forward must land on the value that a
// fresh database is seeded with, or upgraded and new installations disagree.
TEST(Seeding, EasyVatUrlDefaultIsWhereTheSchemaFixMovesOldDefaults) {
  std::string seeded;
  for (const auto& s : default_settings()) {
    if (s.key == "easy_vat_url") seeded = std::string(s.value);
  }
  ASSERT_FALSE(seeded.empty());
  bool found = false;
  for (const auto& script : db::schema_scripts()) {
    if (script.sql.find("key = 'easy_vat_url'") == std::string_view::npos) continue;
    if (script.sql.find("SET value = '" + seeded + "'") != std::string_view::npos) found = true;
  }
  EXPECT_TRUE(found) << seeded;
}

}  // namespace
}  // namespace korvanta::app
