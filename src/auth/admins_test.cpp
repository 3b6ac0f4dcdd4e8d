/*
 * Runs the administrator queries against a test database, following one user as a second
 * administrator is added, switched off and on again.
 */
#include "auth/admins.h"

#include <gtest/gtest.h>

#include "testing/auth_db.h"
#include "json/json.h"

namespace korvanta::auth {
namespace {

TEST(Admins, LastAdministratorOverAllCompanies) {
  testing::AuthDb db;
  const auto a = db.add_user("a", "password", {"Admin"});
  const auto plain = db.add_user("plain", "password", {"Boekhouder"});
  EXPECT_EQ(is_last_admin(db.pool(), a), true);
  EXPECT_EQ(is_last_admin(db.pool(), plain), false);  // no administrator at all
  // An inactive second administrator does not count; an active one in another company does.
  const auto b = db.add_user("b", "password");
  // The group id is looked up by name within company A, as ids differ from group to group.
  db.exec("INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'A', ?1, id FROM "
          "groups WHERE company_id = 'A' AND name = 'Admin'",
          {b});
  // The membership row stays, so this shows that the count looks at users.active and not at
  // membership alone.
  db.exec("UPDATE users SET active = 0 WHERE id = ?1", {b});
  EXPECT_EQ(is_last_admin(db.pool(), a), true);
  db.exec("UPDATE users SET active = 1 WHERE id = ?1", {b});
  // With two active administrators in different companies, neither is the last.
  EXPECT_EQ(is_last_admin(db.pool(), a), false);
  EXPECT_EQ(is_last_admin(db.pool(), b), false);
}

TEST(Admins, GroupRowsAndDigest) {
  testing::AuthDb db;
  const auto a = db.add_user("a", "password", {"Admin", "Readonly"});
  auto rows = db.pool().fetch_all(
      "SELECT DISTINCT ug.group_id, g.name, g.company_id FROM user_groups ug JOIN groups g ON "
      "g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ?1 ORDER BY g.name",
      {a});
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  // ORDER BY g.name puts "Admin" before "Readonly", so the first row is known.
  auto item = user_group_row(rows->rows[0]);
  ASSERT_TRUE(item.has_value());
  // The id's tail is generated, so only the text around it is compared.
  EXPECT_TRUE(json::to_text(*item).starts_with(R"({"id":"grp_)"));
  EXPECT_TRUE(json::to_text(*item).ends_with(R"(","name":"Admin","company_id":"default"})"));

  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace korvanta::auth
