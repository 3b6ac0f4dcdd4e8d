#include "companies/company_repository.h"

#include <gtest/gtest.h>

#include "testing/database.h"
#include "core/uuid.h"

namespace korvanta::companies::storage {
namespace {

using testing::CompanyDatabase;

TEST(CompanyHelpers, EnsureCompanyCreatesOnceAndNeverRenames) {
  CompanyDatabase db;
  ASSERT_TRUE(ensure_company(db.pool(), "new", "Nieuw BV"));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM companies WHERE id = 'new' AND name = 'Nieuw BV' AND "
                     "tax_registration_country = 'NL' AND country = 'NL' AND created_at IS NOT "
                     "NULL"),
            1);
  db.exec("UPDATE companies SET name = 'Hernoemd' WHERE id = 'new'");
  ASSERT_TRUE(ensure_company(db.pool(), "new", "Nieuw BV"));
  EXPECT_EQ(db.text("SELECT name FROM companies WHERE id = 'new'"), "Hernoemd");
}

TEST(CompanyHelpers, FirstAdministratorGetsAccessAndTheAdminGroup) {
  CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(ensure_company(pool, "default", "Mijn Administratie"));
  db.exec(
      "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-admin', 'default', "
      "'Admin', 1), ('g-acme', 'acme', 'Admin', 1)");
  ASSERT_TRUE(ensure_admin_user(pool, "admin", "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA"));

  EXPECT_EQ(db.count("SELECT COUNT(*) FROM users WHERE username = 'admin' AND display_name = "
                     "'Administrator' AND role = 'Admin' AND password_hash LIKE '$argon2id$%'"),
            1);
  auto id = *db.text("SELECT id FROM users");
  EXPECT_TRUE(core::is_uuid(id)) << id;
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_companies WHERE user_id = ?1 AND company_id = "
                     "'default'",
                     {id}),
            1);
  EXPECT_EQ(db.text("SELECT group_id FROM user_groups WHERE user_id = ?1", {id}), "g-admin");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_groups"), 1);

  // Once a user exists nothing more is written.
  ASSERT_TRUE(ensure_admin_user(pool, "root", "x"));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_companies"), 1);
}

TEST(CompanyHelpers, FirstAdministratorWithoutAnAdminGroupStillSucceeds) {
  CompanyDatabase db;
  ASSERT_TRUE(ensure_company(db.pool(), "default", "Mijn Administratie"));
  ASSERT_TRUE(ensure_admin_user(db.pool(), "admin", "hash"));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_companies"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_groups"), 0);
}

// A database file with tables of the caller's choosing, for the legacy and broken cases.
struct BareDatabase {
  testing::TempDir dir;
  std::optional<db::Pool> pool;
  BareDatabase() { pool = *db::Pool::connect("sqlite:" + dir.file("bare.db")); }
};

TEST(CompanyHelpers, FirstAdministratorOnOlderAndBrokenDatabases) {
  BareDatabase bare;
  auto missing = ensure_admin_user(*bare.pool, "admin", "hash");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("no such table: users"), std::string::npos);

  // A users table from before the role column existed, and no access tables at all: the user
  // is still written.
  ASSERT_TRUE(bare.pool->acquire()->execute_batch(
      "CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE, password_hash "
      "TEXT NOT NULL, display_name TEXT NOT NULL)"));
  ASSERT_TRUE(ensure_admin_user(*bare.pool, "admin", "hash"));
  auto row = bare.pool->fetch_one("SELECT username, display_name FROM users");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->text(0), "admin");
  EXPECT_EQ(*row->text(1), "Administrator");
}

}  // namespace
}  // namespace korvanta::companies::storage
