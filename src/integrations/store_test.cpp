/*
 * Runs the store's single and list reads against a SQLite database built afresh for each test. The
 * fixture inserts three rows for one company: one that reads, one whose configuration is cut-off
 * JSON and one whose name is NULL. The tests then check which values come back, and which error
 * kind each bad row gives.
 */
#include "integrations/store.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace korvanta::integrations {
namespace {

class IntegrationStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = db::Pool::connect("sqlite:" + dir_.file("i.db"));
    ASSERT_TRUE(p) << p.error().text();
    pool_ = std::move(*p);
    // The table declares no constraints, so i3 can hold a NULL name. Its configuration is valid
    // JSON, which leaves the name as its only fault.
    ASSERT_TRUE(pool_->execute_batch(
        "CREATE TABLE integrations (id TEXT, company_id TEXT, provider TEXT, name TEXT, "
        "enabled INTEGER, sandbox INTEGER, config_json TEXT, sync_journal_id TEXT, "
        "sync_interval_minutes INTEGER, last_sync_at TEXT, last_sync_status TEXT, "
        "last_sync_error TEXT, last_cursor TEXT, created_at TEXT, updated_at TEXT);"
        "INSERT INTO integrations VALUES ('i1', 'acme', 'mollie', 'Shop', 1, 0, "
        "'{\"fee_pattern\":1,\"bank_account_id\":[true],\"gone\":2}', NULL, 30, '2026-01-02T03:04:05+00:00', 'ok', NULL, 'c9', "
        "'2026-01-01', '2026-01-02');"
        "INSERT INTO integrations VALUES ('i2', 'acme', 'mollie', 'Broken', 1, 0, '{\"b\":', "
        "NULL, 15, NULL, NULL, NULL, NULL, '2026-01-01', '2026-01-01');"
        "INSERT INTO integrations VALUES ('i3', 'acme', 'mollie', NULL, 1, 0, '{}', "
        "NULL, 15, NULL, NULL, NULL, NULL, '2026-01-01', '2026-01-01');"));
  }
  // Declared before pool_, so the pool is destroyed first, while the directory object still
  // exists.
  testing::TempDir dir_;
  std::optional<db::Pool> pool_;
};

TEST_F(IntegrationStoreTest, ReadsTheRowAndKeepsTheConfigurationsKeyOrder) {
  auto got = store::get(*pool_, "i1", "acme");
  ASSERT_TRUE(got) << got.error().debug();
  ASSERT_TRUE(*got);
  const Integration& i = **got;
  EXPECT_EQ(i.name, "Shop");
  EXPECT_TRUE(i.enabled);
  EXPECT_FALSE(i.sandbox);
  // A member the provider does not offer is dropped when read.
  EXPECT_EQ(i.config.dump(), R"({"fee_pattern":1,"bank_account_id":[true]})");
  EXPECT_EQ(i.sync_journal_id, std::nullopt);
  EXPECT_EQ(i.sync_interval_minutes, 30);
  EXPECT_EQ(i.last_sync_status, std::optional<std::string>("ok"));
  EXPECT_EQ(i.last_cursor, std::optional<std::string>("c9"));
  EXPECT_EQ(i.updated_at, "2026-01-02");
  // Another company's id is no error: the read succeeds and holds an empty optional.
  auto none = store::get(*pool_, "i1", "other");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(IntegrationStoreTest, AnUnreadableRowIsConfigForItsJsonElseStorage) {
  // The parser's own description of the fault, as a throwing parse gives it.
  std::string what;
  // Parses the same text as i2 stores, since the parser's message depends on the input and must
  // match exactly.
  try {
    const auto doc = nlohmann::ordered_json::parse(R"({"b":)");
    ADD_FAILURE() << doc.dump();
  } catch (const nlohmann::json::exception& e) {
    what = e.what();
  }
  ASSERT_FALSE(what.empty());
  auto broken = store::get(*pool_, "i2", "acme");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), IntegrationError::config("config_json parse: " + what));

  auto null_name = store::get(*pool_, "i3", "acme");
  ASSERT_FALSE(null_name);
  EXPECT_EQ(null_name.error().kind(), IntegrationError::Kind::Storage);
  EXPECT_NE(null_name.error().detail().find("\"name\""), std::string::npos)
      << null_name.error().debug();

  // The list ends with the first row that does not read (by provider, then name: NULL first).
  auto all = store::list(*pool_, "acme");
  // SQLite sorts NULL lowest, so the names come as NULL (i3), Broken (i2), Shop (i1). The list
  // therefore fails with i3's Storage error and not i2's Config error.
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), null_name.error());
}

}  // namespace
}  // namespace korvanta::integrations
