// The start-up seeding of the catalogue and the system groups: the end state is the defaults
// whatever was changed, and a run over groups that are as seeded writes nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "permissions/catalogue.h"
#include "app/testing/server.h"

namespace korvanta {
namespace {

std::string group_keys(const db::Pool& pool) {
  auto rows = pool.fetch_all(
      "SELECT g.company_id || '/' || g.name || '/' || g.id || ':' || COALESCE((SELECT "
      "group_concat(permission_key, ',') FROM (SELECT permission_key FROM group_permissions gp "
      "WHERE gp.company_id = g.company_id AND gp.group_id = g.id ORDER BY permission_key)), '') "
      "FROM groups g ORDER BY 1");
  std::string out;
  if (rows)
    for (const auto& r : *rows) out += r.text(0).value_or("?") + "\n";
  return out;
}

TEST(StartupSeeding, RestoresTheDefaultsAndWritesNothingWhenNothingDiffers) {
  testing::TestServer server;
  server.add_company("A", "Alpha");
  const std::string seeded = group_keys(server.pool());
  ASSERT_NE(seeded.find("A/Admin/"), std::string::npos);

  auto exec = [&](const char* sql) { ASSERT_TRUE(server.pool().execute(sql)) << sql; };
  exec("DELETE FROM group_permissions WHERE company_id = 'A' AND permission_key <> 'report.view'");
  exec("INSERT INTO group_permissions (company_id, group_id, permission_key) SELECT 'A', id, "
       "'admin.users' FROM groups WHERE company_id = 'A' AND name = 'Klant'");
  exec("UPDATE permissions SET description = 'old' WHERE key = 'booking.create'");
  exec("DELETE FROM groups WHERE company_id = 'default' AND name = 'Api'");
  ASSERT_TRUE(permissions::seed_permissions_and_groups(server.pool()));
  // Same ids and keys, but for the Api group of default, made again under a new id.
  const std::string after = group_keys(server.pool());
  auto without_api = [](const std::string& s) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
      auto end = s.find('\n', pos);
      auto line = s.substr(pos, end - pos);
      if (line.rfind("default/Api/", 0) != 0) out += line + "\n";
      else out += "default/Api:" + line.substr(line.find(':') + 1) + "\n";
      pos = end + 1;
    }
    return out;
  };
  EXPECT_EQ(without_api(after), without_api(seeded));
  EXPECT_EQ(testing::count(server.pool(), "SELECT COUNT(*) FROM permissions WHERE description = 'old'"), 0);

  // Nothing differs now: a run writes no row.
  auto tx = server.pool().begin_immediate();
  ASSERT_TRUE(tx);
  const int before = sqlite3_total_changes(tx->raw());
  ASSERT_TRUE(permissions::seed_permissions_and_groups(*tx));
  EXPECT_EQ(sqlite3_total_changes(tx->raw()), before);
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(group_keys(server.pool()), after);
}

}  // namespace
}  // namespace korvanta
