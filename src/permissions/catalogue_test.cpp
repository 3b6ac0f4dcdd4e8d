/*
 * Checks the default keys of the system groups in memory and the seeding against a database. The
 * Catalogue tests call the lookup functions directly. The Seeding tests start from a fresh schema
 * with two companies, run the seeding once or twice and count rows in between, so their expected
 * numbers rest on the catalogue size, the group defaults and those two companies together.
 */
#include "permissions/catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/database.h"
#include "db/pool.h"

namespace korvanta::permissions {
namespace {

using testing::count;

TEST(Catalogue, GroupDefaultsFollowTheTable) {
  struct Case {
    std::string_view name;
    std::size_t size;
    std::vector<std::string_view> must_have, must_lack;
  };
  // Admin has the whole catalogue and Boekhouder 27 - 6 = 21 keys. The last three names show that
  // matching is exact: lower case, a trailing space and an empty name each give no keys.
  const std::vector<Case> cases{
      {"Admin", 27, {"booking.delete", "admin.users", "client.tag_private"}, {}},
      {"Boekhouder", 21, {"admin.audit", "client.view", "client.upload", "client.tag_private"},
       {"booking.delete", "admin.users", "admin.groups", "admin.companies", "admin.api_keys",
        "admin.settings"}},
      {"Readonly", 2, {"report.view", "report.export"}, {}},
      {"Api", 6, {"booking.create", "integration.confirm", "relations.manage"}, {"booking.delete"}},
      {"Klant", 5, {"client.view", "report.view", "report.export"}, {"booking.create"}},
      {"admin", 0, {}, {}},
      {"Admin ", 0, {}, {}},
      {"", 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto keys = default_group_permissions(c.name);
    std::set<std::string_view> set(keys.begin(), keys.end());
    // The size is taken from the vector, not the set, so a key listed twice would show up here.
    EXPECT_EQ(keys.size(), c.size) << c.name;
    for (auto k : c.must_have) EXPECT_TRUE(set.contains(k)) << c.name << " " << k;
    for (auto k : c.must_lack) EXPECT_FALSE(set.contains(k)) << c.name << " " << k;
    for (auto k : keys) EXPECT_TRUE(is_known_permission(k)) << k;
  }
  // Admin and Boekhouder follow catalogue order.
  auto admin = default_group_permissions("Admin");
  for (std::size_t i = 0; i < admin.size(); ++i) EXPECT_EQ(admin[i], ALL_PERMISSIONS[i].key);
  // Klant keeps the order of its own list; in catalogue order report.view would come first.
  EXPECT_EQ(default_group_permissions("Klant").front(), "client.view");
}

TEST(Catalogue, KnownPermissionIsExact) {
  EXPECT_TRUE(is_known_permission("booking.create"));
  // Wrong case, a trailing space, a bare namespace and an empty key are all unknown.
  for (auto k : {"Booking.create", "booking.create ", "booking", ""})
    EXPECT_FALSE(is_known_permission(k)) << k;
}

class Seeding : public ::testing::Test {
 protected:
  // dir must stand before pool: the pool's file lies in it, and members are destroyed in reverse
  // order, so the pool goes first.
  testing::TempDir dir;
  db::Pool pool = testing::schema_pool(dir / "k.db");
  void SetUp() override {
    // OR IGNORE keeps the set-up from failing when the schema already holds these companies.
    ASSERT_TRUE(pool.execute("INSERT OR IGNORE INTO companies (id, name) VALUES ('default', 'D')"));
    ASSERT_TRUE(pool.execute("INSERT OR IGNORE INTO companies (id, name) VALUES ('system', 'S')"));
  }
  std::int64_t keys_of(const std::string& company, const std::string& group) {
    return count(pool,
                 "SELECT COUNT(*) FROM group_permissions gp JOIN groups g ON g.id = gp.group_id "
                 "AND g.company_id = gp.company_id WHERE g.company_id = ?1 AND g.name = ?2",
                 {company, group});
  }
};

TEST_F(Seeding, FreshDatabaseGetsCatalogueAndSystemGroups) {
  ASSERT_TRUE(seed_permissions_and_groups(pool));
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM permissions"), 27);
  // 2 companies with 5 system groups each.
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM groups WHERE is_system = 1"), 10);
  // 27 + 21 + 2 + 6 + 5 = 61 keys per company.
  for (auto company : {"default", "system"})
    EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM group_permissions WHERE company_id = ?1",
                    {company}),
              61);
  auto id = pool.fetch_one("SELECT id FROM groups WHERE company_id = 'default' AND name = 'Klant'");
  ASSERT_TRUE(id);
  std::string text = *id->text(0);
  // 4 characters for the prefix and 32 hex digits.
  EXPECT_EQ(text.size(), 36u);
  EXPECT_TRUE(text.starts_with("grp_"));
  EXPECT_EQ(text.find('-'), std::string::npos);
}

TEST_F(Seeding, ReseedingResetsKeysAndRecreatesRenamedGroups) {
  ASSERT_TRUE(seed_permissions_and_groups(pool));
  auto admin_id = *pool.fetch_one("SELECT id FROM groups WHERE company_id = 'default' AND "
                                  "name = 'Admin'")
                       ->text(0);
  // Leaves Admin with a single key, so the second run has 26 to add.
  ASSERT_TRUE(pool.execute("DELETE FROM group_permissions WHERE company_id = 'default' AND "
                           "group_id = ?1 AND permission_key <> 'report.view'",
                           {admin_id}));
  // After the rename no group is called Readonly, which makes the second run create one.
  ASSERT_TRUE(pool.execute(
      "UPDATE groups SET name = 'Lezers' WHERE company_id = 'default' AND name = 'Readonly'"));

  ASSERT_TRUE(seed_permissions_and_groups(pool));
  EXPECT_EQ(keys_of("default", "Admin"), 27);
  EXPECT_EQ(*pool.fetch_one("SELECT id FROM groups WHERE company_id = 'default' AND "
                            "name = 'Admin'")
                 ->text(0),
            admin_id);  // found by name, kept its id
  EXPECT_EQ(keys_of("default", "Readonly"), 2);
  EXPECT_EQ(keys_of("default", "Lezers"), 2);  // the renamed group keeps its keys
  // The 5 system groups plus the renamed Lezers.
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM groups WHERE company_id = 'default'"), 6);
  EXPECT_EQ(count(pool, "SELECT COUNT(*) FROM permissions"), 27);
}

}  // namespace
}  // namespace korvanta::permissions
