/*
 * Runs both integrity reports against a real database file built from the tenant table list, so a
 * table added to that list is covered without a change here. Each test first brings the database
 * into its state, then starts capturing the log, and compares the events and the returned total.
 */
#include "db/tenant_check.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/pool_log.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta::db {
namespace {

using korvanta::testing::LogCapture;
using korvanta::testing::TempDir;

// Every tenant table with a company_id column and its company trigger, two companies and an
// append-only audit log.
Pool tenant_database(const TempDir& dir) {
  // Failures throw because the fatal ASSERT macros of GoogleTest work only in functions that
  // return void.
  auto pool = Pool::connect("sqlite:" + dir.file("tenants.db"));
  if (!pool) throw std::runtime_error(pool.error().text());
  std::string ddl =
      "CREATE TABLE companies (id TEXT PRIMARY KEY);"
      "INSERT INTO companies VALUES ('default'), ('acme');"
      "CREATE TABLE audit_log (id INTEGER PRIMARY KEY, company_id TEXT);";
  // The trigger lets a NULL company_id through and refuses an unknown one, which decides how the
  // tests below can make their rows.
  for (auto t : kTenantTables) {
    ddl += fmt::format(
        "CREATE TABLE \"{0}\" (id INTEGER PRIMARY KEY, company_id TEXT);"
        "CREATE TRIGGER \"trg_{0}_company_fk\" BEFORE INSERT ON \"{0}\" WHEN NEW.company_id IS "
        "NOT NULL AND NEW.company_id NOT IN (SELECT id FROM companies) BEGIN SELECT "
        "RAISE(ABORT, 'company_id does not reference an existing company'); END;",
        t);
  }
  if (auto r = pool->execute(ddl); !r) throw std::runtime_error(r.error().text());
  return *pool;
}

TEST(TenantCheck, SoundDatabaseGivesNoEvents) {
  TempDir dir;
  auto pool = tenant_database(dir);
  // The NULL row is no orphan: with companies present, NULL NOT IN (...) gives NULL rather than
  // true, so the count leaves it out.
  ASSERT_TRUE(pool.execute("INSERT INTO transactions (company_id) VALUES ('acme'), (NULL)"));
  // Captured from debug level up, so that an audit-log note would break the expectation of no
  // events as well.
  LogCapture log(kLogTarget, spdlog::level::debug);
  verify_tenant_triggers(pool);
  EXPECT_EQ(check_tenant_integrity(pool), 0);
  EXPECT_TRUE(log.events().empty());
}

TEST(TenantCheck, MissingTriggerIsReported) {
  TempDir dir;
  auto pool = tenant_database(dir);
  ASSERT_TRUE(pool.execute("DROP TRIGGER trg_settings_company_fk"));
  // A trigger under another name does not count.
  ASSERT_TRUE(pool.execute(
      "CREATE TRIGGER trg_settings_company_fk_old BEFORE INSERT ON settings BEGIN SELECT 1; END"));
  LogCapture log(kLogTarget, spdlog::level::debug);
  verify_tenant_triggers(pool);
  auto warn = log.at(spdlog::level::warn);
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0].text,
            "TENANT_TABLES integriteit: tabel 'settings' heeft geen BEFORE INSERT-trigger. Voeg "
            "'em toe in een nieuwe migratie of haal 'm uit TENANT_TABLES.");
}

TEST(TenantCheck, OrphanRowsOfARemovedCompanyAreCountedInListOrder) {
  TempDir dir;
  auto pool = tenant_database(dir);
  // The triggers refuse rows of an unknown company, so orphans take three steps: add the company,
  // insert its rows, then delete it. The tables here declare no foreign keys, so the delete goes
  // through and leaves the rows behind.
  ASSERT_TRUE(pool.execute("INSERT INTO companies VALUES ('gone')"));
  ASSERT_TRUE(pool.execute(
      "INSERT INTO transaction_lines (company_id) VALUES ('gone'), ('gone'), ('gone'), ('gone'), "
      "('gone'), ('acme'), (NULL)"));
  // Filled after transaction_lines but expected first in the log, which shows that the order comes
  // from kTenantTables.
  ASSERT_TRUE(pool.execute(
      "INSERT INTO transactions (company_id) VALUES ('gone'), ('gone'), ('gone'), ('acme')"));
  ASSERT_TRUE(pool.execute("INSERT INTO audit_log (company_id) VALUES ('gone'), ('gone'), (NULL)"));
  ASSERT_TRUE(pool.execute("DELETE FROM companies WHERE id = 'gone'"));
  ASSERT_TRUE(pool.execute("DROP TABLE budgets"));  // a table that cannot be counted is passed

  LogCapture log(kLogTarget, spdlog::level::debug);
  // 3 from transactions and 5 from transaction_lines. The 'acme' and NULL rows and the audit-log
  // lines add nothing, and the dropped budgets table is skipped without a warning.
  EXPECT_EQ(check_tenant_integrity(pool), 8);
  auto warn = log.at(spdlog::level::warn);
  ASSERT_EQ(warn.size(), 2u);
  EXPECT_EQ(warn[0].text,
            "company_id integrity: 3 orphan rows in table 'transactions' (company_id not in "
            "companies)");
  EXPECT_EQ(warn[1].text,
            "company_id integrity: 5 orphan rows in table 'transaction_lines' (company_id not in "
            "companies)");
  auto debug = log.at(spdlog::level::debug);
  // Two of the three audit lines are noted; the one with a NULL company is not.
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].text,
            "audit_log: 2 bewaarde regels van verwijderde administraties (append-only, bewust "
            "behouden)");
  // Nothing was repaired.
  EXPECT_EQ(*pool.fetch_one("SELECT COUNT(*) FROM transactions")->i64(0), 4);
}

}  // namespace
}  // namespace korvanta::db
