/*
 * Checks the settings functions against a real SQLite file in a temporary directory, built anew
 * for each test. The first test also counts logged statements, which pins down how many queries a
 * lookup costs as well as what it returns. The others cover own-row reads, failed reads on an
 * exhausted pool or a non-text value, and writes, including one dropped with its transaction.
 */
#include "db/settings_store.h"

#include <gtest/gtest.h>

#include "db/pool_log.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace korvanta::db {
namespace {

using korvanta::testing::LogCapture;
using korvanta::testing::TempDir;

// Failures throw because gtest's fatal ASSERT macros only work in functions returning void. The
// directory is the caller's, declared before the pool so that it is destroyed after it.
Pool settings_database(const TempDir& dir, PoolOptions o = {}) {
  auto pool = Pool::connect("sqlite:" + dir.file("settings.db"), o);
  if (!pool) throw std::runtime_error(pool.error().text());
  auto r = pool->execute(
      "CREATE TABLE settings (company_id TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, "
      "description TEXT, PRIMARY KEY (company_id, key));"
      "INSERT INTO settings VALUES ('default', 'smtp_port', '587', NULL);"
      "INSERT INTO settings VALUES ('acme', 'smtp_port', '2525', NULL);"
      "INSERT INTO settings VALUES ('blank', 'smtp_port', '', NULL);"
      "INSERT INTO settings VALUES ('ACME', 'vat_day', '3', NULL);");
  if (!r) throw std::runtime_error(r.error().text());
  return *pool;
}

// Counts the debug entries captured for the query log while f runs, so f should make just the
// calls to be measured.
std::size_t statements_run(const std::function<void()>& f) {
  LogCapture log(kQueryLogTarget, spdlog::level::debug);
  f();
  return log.at(spdlog::level::debug).size();
}

TEST(Settings, PrecedenceOwnRowThenDefaultCompanyThenFallback) {
  TempDir dir;
  auto pool = settings_database(dir);
  struct Case {
    const char* company;
    const char* key;
    const char* expected;
    std::size_t statements;
  };
  const Case cases[] = {
      {"acme", "smtp_port", "2525", 1},      // own row, one statement
      {"blank", "smtp_port", "", 1},         // an empty own value holds
      {"other", "smtp_port", "587", 2},      // company default's row
      {"other", "check_flag", "true", 2},    // neither row: the caller's default
      {"default", "check_flag", "true", 1},  // no second look for company default itself
      {"Default", "smtp_port", "587", 2},    // letter case makes another company
      {"acme", "vat_day", "true", 2},        // ACME's row is not acme's
  };
  for (const auto& c : cases) {
    std::string got;
    // The fallback "true" differs from each stored value, so an answer of "true" can only come
    // from the fallback.
    auto n = statements_run([&] { got = get_setting(pool, c.company, c.key, "true"); });
    EXPECT_EQ(got, c.expected) << c.company << "/" << c.key;
    EXPECT_EQ(n, c.statements) << c.company << "/" << c.key;
    auto strict = get_setting_strict(pool, c.company, c.key, "true");
    ASSERT_TRUE(strict.has_value()) << c.company << "/" << c.key;
    EXPECT_EQ(*strict, c.expected) << c.company << "/" << c.key;

    // Several keys in one statement follow the same precedence per key, in the asked order.
    std::vector<std::string> many;
    // "x" has no row and must give the fallback without shifting its neighbours; c.key is asked
    // twice, and in the smtp_port cases three times, so repeated keys must each be filled.
    n = statements_run(
        [&] { many = get_settings(pool, c.company, {"x", c.key, "smtp_port", c.key}, "true"); });
    EXPECT_EQ(n, 1u) << c.company;
    ASSERT_EQ(many.size(), 4u);
    EXPECT_EQ(many[0], "true") << c.company;
    EXPECT_EQ(many[1], c.expected) << c.company << "/" << c.key;
    EXPECT_EQ(many[2], get_setting(pool, c.company, "smtp_port", "true")) << c.company;
    EXPECT_EQ(many[3], c.expected) << c.company << "/" << c.key;
  }
}

TEST(Settings, OwnRowOnlyNeverFallsBackToCompanyDefault) {
  TempDir dir;
  auto pool = settings_database(dir);
  EXPECT_EQ(get_own_setting(pool, "acme", "smtp_port", "x"), "2525");
  EXPECT_EQ(get_own_setting(pool, "blank", "smtp_port", "x"), "");
  EXPECT_EQ(get_own_setting(pool, "other", "smtp_port", "x"), "x");  // default's 587 is not its own
  EXPECT_EQ(get_own_setting(pool, "default", "smtp_port", "x"), "587");
}

TEST(Settings, FailedReadFallsBackButTheStrictReadReportsIt) {
  TempDir dir;
  PoolOptions o;
  o.max_connections = 1;
  o.acquire_timeout = std::chrono::milliseconds(20);
  auto pool = settings_database(dir, o);
  auto held = pool.acquire();  // the pool is exhausted while this is held
  ASSERT_TRUE(held);
  // The own and the default lookup both time out waiting for a connection, so 25 comes back rather
  // than the stored 2525 or 587.
  EXPECT_EQ(get_setting(pool, "acme", "smtp_port", "25"), "25");
  auto strict = get_setting_strict(pool, "acme", "smtp_port", "25");
  ASSERT_FALSE(strict.has_value());
  ASSERT_TRUE(strict.error().is<core::DomainError::Storage>());
  EXPECT_NE(strict.error().get_if<core::DomainError::Storage>()->text.find("pool timed out"),
            std::string::npos);

  // A value that is not text (written by something outside the system) is a failed read too.
  ASSERT_TRUE(held->execute("INSERT INTO settings VALUES ('acme', 'logo', x'00ff', NULL)"));
  { Conn release = std::move(*held); }
  // The connection had to go back to the pool first: with a limit of one, this read would
  // otherwise time out and give "none" for the wrong reason.
  EXPECT_EQ(get_setting(pool, "acme", "logo", "none"), "none");
  EXPECT_FALSE(get_setting_strict(pool, "acme", "logo", "none").has_value());
}

TEST(Settings, WritersReplaceOrKeep) {
  TempDir dir;
  auto pool = settings_database(dir);
  ASSERT_TRUE(set_setting(pool, "acme", "smtp_port", "465", "SMTP port"));
  EXPECT_EQ(get_setting(pool, "acme", "smtp_port", ""), "465");
  // The description is left out here, so the upsert sets it to NULL along with the new value.
  ASSERT_TRUE(set_setting(pool, "acme", "smtp_port", "2525"));
  auto row = pool.fetch_one(
      "SELECT value, description FROM settings WHERE company_id = 'acme' AND key = 'smtp_port'");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->text(0), "2525");
  EXPECT_EQ(*row->opt_text(1), std::nullopt);  // replaced whole, as a replace would

  auto inserted = insert_setting_if_missing(pool, "default", "smtp_port", "999", "ignored");
  ASSERT_TRUE(inserted);
  EXPECT_FALSE(*inserted);
  EXPECT_EQ(get_setting(pool, "default", "smtp_port", ""), "587");
  // The new row belongs to company default, so acme, with no row for this key, reads 24 through
  // it.
  inserted = insert_setting_if_missing(pool, "default", "backup_interval_hours", "24");
  ASSERT_TRUE(inserted);
  EXPECT_TRUE(*inserted);
  EXPECT_EQ(get_setting(pool, "acme", "backup_interval_hours", ""), "24");

  // Inside a transaction the write is undone with it.
  {
    // tx goes out of scope without a commit, which rolls back the 1; the read after the block
    // finds the 2525 written before.
    auto tx = pool.begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(set_setting(*tx, "acme", "smtp_port", "1"));
  }
  EXPECT_EQ(get_setting(pool, "acme", "smtp_port", ""), "2525");
}

}  // namespace
}  // namespace korvanta::db
