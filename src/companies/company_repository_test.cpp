/*
 * Runs the start-up writes of company storage against real SQLite databases and reads the outcome
 * back with plain SQL. The ordinary cases use CompanyDatabase and its ready-made tables; the one
 * about older and incomplete schemas starts from an empty file and adds tables between calls.
 * Every test builds its own database, so none depends on rows left by another. Failures are
 * provoked by a missing table or a raising trigger, and row counts then show whether the whole
 * transaction was taken back.
 */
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
  // The call passes only an id and a name, so the countries and the creation time have to come
  // from the insert or the table's defaults.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM companies WHERE id = 'new' AND name = 'Nieuw BV' AND "
                     "tax_registration_country = 'NL' AND country = 'NL' AND created_at IS NOT "
                     "NULL"),
            1);
  // After this rename the second call still passes the old name: an insert that overwrote on
  // conflict would bring "Nieuw BV" back.
  db.exec("UPDATE companies SET name = 'Hernoemd' WHERE id = 'new'");
  ASSERT_TRUE(ensure_company(db.pool(), "new", "Nieuw BV"));
  EXPECT_EQ(db.text("SELECT name FROM companies WHERE id = 'new'"), "Hernoemd");
}

TEST(CompanyHelpers, FirstAdministratorGetsAccessAndTheAdminGroup) {
  CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(ensure_company(pool, "default", "Mijn Administratie"));
  // Both groups are named Admin, so a lookup by name alone could pick acme's. The checks on
  // g-admin and on a single membership row would catch that.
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
  // The second call used another username, so a uniqueness clash cannot be what stopped it. It
  // also reported success, as start-up repeats the call on an installation already in use.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_companies"), 1);
}

// With no group to join, the membership is skipped and not treated as a failure: one user, one
// link, no membership.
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
  // Declared before pool and therefore destroyed after it, so the pool is gone before the
  // directory object is.
  testing::TempDir dir;
  std::optional<db::Pool> pool;
  BareDatabase() { pool = *db::Pool::connect("sqlite:" + dir.file("bare.db")); }
};

// Takes one file through successive schema stages. The order matters: each stage needs users to be
// still empty, because a leftover user would turn the next call into a successful no-op.
TEST(CompanyHelpers, FirstAdministratorOnOlderAndBrokenDatabases) {
  BareDatabase bare;
  auto missing = ensure_admin_user(*bare.pool, "admin", "hash");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("no such table: users"), std::string::npos);

  // A users table without its access tables: the link cannot be written, so neither is the
  // user.
  ASSERT_TRUE(bare.pool->acquire()->execute_batch(
      "CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT NOT NULL UNIQUE, password_hash "
      "TEXT NOT NULL, display_name TEXT NOT NULL)"));
  auto no_access = ensure_admin_user(*bare.pool, "admin", "hash");
  ASSERT_FALSE(no_access);
  EXPECT_NE(no_access.error().text().find("no such table: user_companies"), std::string::npos);
  // The user is inserted before the link fails, so zero rows here shows a rollback and not merely
  // a reported error.
  EXPECT_EQ(*bare.pool->fetch_one("SELECT COUNT(*) FROM users")->i64(0), 0);

  // A users table from before the role column existed: the user is written without it.
  ASSERT_TRUE(bare.pool->acquire()->execute_batch(
      "CREATE TABLE user_companies (user_id TEXT, company_id TEXT, PRIMARY KEY (user_id, "
      "company_id)); CREATE TABLE groups (id TEXT, company_id TEXT, name TEXT, is_system "
      "INTEGER); CREATE TABLE user_groups (company_id TEXT, user_id TEXT, group_id TEXT)"));
  // The groups table exists but is empty, so this stage expects the user and the link without a
  // membership.
  ASSERT_TRUE(ensure_admin_user(*bare.pool, "admin", "hash"));
  auto row = bare.pool->fetch_one(
      "SELECT username, display_name, (SELECT COUNT(*) FROM user_companies) FROM users");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->text(0), "admin");
  EXPECT_EQ(*row->text(1), "Administrator");
  EXPECT_EQ(*row->i64(2), 1);
}

// The user, the link and the group are one transaction: a failure of the last leaves none.
TEST(CompanyHelpers, AFailedGroupRowLeavesNoAdministratorBehind) {
  CompanyDatabase db;
  ASSERT_TRUE(ensure_company(db.pool(), "default", "Mijn Administratie"));
  db.exec(
      "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-admin', 'default', "
      "'Admin', 1)");
  // The trigger lets the user and the link through and fails at the membership, the point where
  // the most has to be undone.
  db.exec(
      "CREATE TRIGGER refuse_membership BEFORE INSERT ON user_groups BEGIN SELECT "
      "RAISE(ABORT, 'membership refused'); END");
  auto r = ensure_admin_user(db.pool(), "admin", "hash");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("membership refused"), std::string::npos) << r.error().text();
  // Counts cannot be negative, so a sum of zero means that each of the three tables is empty.
  EXPECT_EQ(db.count("SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM "
                     "user_companies) + (SELECT COUNT(*) FROM user_groups)"),
            0);
  // Repeating the call proves the rollback a second way: had the user stayed behind, the call
  // would succeed without writing and the membership count would be 0.
  db.exec("DROP TRIGGER refuse_membership");
  ASSERT_TRUE(ensure_admin_user(db.pool(), "admin", "hash"));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_groups WHERE group_id = 'g-admin'"), 1);
}

// An administrator an earlier release left without his link to default gets it back; nobody
// else gets a company from it.
TEST(CompanyHelpers, TheAdministratorsMissingLinkToDefaultIsMade) {
  CompanyDatabase db;
  ASSERT_TRUE(ensure_company(db.pool(), "default", "Mijn Administratie"));
  ASSERT_TRUE(ensure_company(db.pool(), "acme", "Acme BV"));
  // The groups differ from g-admin in one respect or another: g-own belongs to default but is
  // neither named Admin nor a system group, g-acme is both but belongs to acme.
  db.exec(
      "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-admin', 'default', "
      "'Admin', 1), ('g-own', 'default', 'Admin2', 0), ('g-acme', 'acme', 'Admin', 1)");
  struct Case {
    std::string username, group_company, group;
    // Serves as the expected return value and as the expected number of access rows.
    std::int64_t linked;
  } cases[] = {
      {"admin", "default", "g-admin", 1},
      {"admin", "acme", "g-acme", 0},     // an administrator of another company only
      {"admin", "default", "g-own", 0},   // a group of his own making
      {"root", "default", "g-admin", 0},  // not the first administrator's name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username + " " + c.group);
    // Rows that refer to the user go before the user, so that each case can reuse the id u1.
    db.exec("DELETE FROM user_groups");
    db.exec("DELETE FROM user_companies");
    db.exec("DELETE FROM users");
    db.exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u1', "
            "?1, 'x', 'Administrator', 'Admin')",
            {c.username});
    db.exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES (?1, 'u1', ?2)",
            {c.group_company, c.group});
    auto linked = link_admin_to_default(db.pool());
    ASSERT_TRUE(linked) << linked.error().text();
    EXPECT_EQ(*linked, c.linked);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_companies WHERE user_id = 'u1' AND "
                       "company_id = 'default'"),
              c.linked);
    // Zero in every case: the first now has its link, and the others still do not qualify.
    EXPECT_EQ(*link_admin_to_default(db.pool()), 0);  // made once
  }
}

}  // namespace
}  // namespace korvanta::companies::storage
