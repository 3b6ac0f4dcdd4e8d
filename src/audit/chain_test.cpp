/*
 * Runs the chain check on a test database: entries written through append_entry must verify, and a
 * stored row altered afterwards must give the expected report. The fixture mixes entries that get
 * a hash with rows inserted directly without one, so both counts in the report can be compared.
 * The altering cases look up ids, change one row inside a transaction, verify through that same
 * transaction and roll back, which leaves the same five entries for the next case. Small page
 * sizes move the page borders through the rows.
 */
#include "audit/chain.h"

#include <gtest/gtest.h>

#include <string>

#include "audit/audit_log.h"
#include "testing/database.h"
#include "json/json.h"

namespace korvanta::audit {
namespace {

// GoogleTest builds a new fixture for each test, so entity ids start at R1 again and no rows carry
// over through db_.
class AuditChain : public ::testing::Test {
 protected:
  void SetUp() override { db_.exec("INSERT INTO companies (id, name) VALUES ('system', 'System')"); }
  // A failed ASSERT here leaves only this helper; the calling test runs on with the entry missing.
  void append(std::string_view company, std::optional<std::string> user, std::string action,
              std::optional<std::string> details) {
    auto done = append_entry(
        db_.pool(), {std::string(company), std::move(user), std::move(action), "relation",
                     "R" + std::to_string(++n_), std::move(details)});
    ASSERT_TRUE(done) << done.error().text();
  }
  // Bypasses append_entry and names no row_hash, which leaves the column NULL, so the check counts
  // the row as legacy.
  void legacy() {
    db_.exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES "
             "('acme', 'old', 'relation', 'L')");
  }
  // 1-based: 1 gives OFFSET 0, the lowest id with a hash. The order is the one the check walks in.
  // A row with an empty, non-NULL hash would be counted here too.
  std::int64_t id_of(int nth_hashed) {
    return db_.count("SELECT id FROM audit_log WHERE row_hash IS NOT NULL ORDER BY id LIMIT 1 "
                     "OFFSET ?1",
                     {nth_hashed - 1});
  }

  testing::CompanyDatabase db_;
  int n_ = 0;
};

TEST_F(AuditChain, EmptyAndLegacyOnlyTablesAreIntact) {
  auto empty = verify_chain(db_.pool());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (ChainReport{true, 0, 0, std::nullopt}));
  EXPECT_EQ(json::to_text(*empty),
            R"({"ok":true,"chained_rows":0,"legacy_rows":0,"first_broken_id":null,"rows_given_up":0})");
  legacy();
  legacy();
  auto only_legacy = verify_chain(db_.pool());
  ASSERT_TRUE(only_legacy);
  EXPECT_EQ(*only_legacy, (ChainReport{true, 0, 2, std::nullopt}));
}

TEST_F(AuditChain, EntriesOfTheWriterVerifyAcrossPagesAndLegacyRows) {
  legacy();
  db_.exec("INSERT INTO audit_log (company_id, action, entity_type, entity_id, row_hash) VALUES "
           "('acme', 'old', 'relation', 'L', '')");  // an empty row hash counts as legacy
  append("acme", std::nullopt, "create", std::nullopt);
  append("other", "u-17", "update", "naam: Caf\xc3\xa9 Noord; \"x\"");
  legacy();  // a row without hash between hashed rows does not break the chain
  append("system", "", "login", "");
  append("acme", std::nullopt, "delete", "\x1e in details");
  // The table holds seven rows, three of them legacy. With size 1 every page is full, so the walk
  // ends on an empty eighth one; sizes 2 and 3 end on a page of one row, and 1000 reads all at
  // once.
  for (std::size_t page : {1u, 2u, 3u, 1000u}) {
    db::Conn conn = *db_.pool().acquire();
    auto report = verify_chain(conn, page);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (ChainReport{true, 4, 3, std::nullopt})) << "page size " << page;
  }
}

// Each case alters the stored chain of five entries (the append-only triggers dropped inside a
// transaction that is rolled back afterwards) and names the hashed row, 1-based, reported as
// the first break, or 0 when the change cannot be seen.
TEST_F(AuditChain, ReportsTheFirstBreak) {
  append("acme", std::nullopt, "create", std::nullopt);
  append("acme", "u-1", "update", "naam: oud");
  append("other", std::nullopt, "update", "naam: nieuw");
  append("acme", "u-2", "delete", std::nullopt);
  append("system", std::nullopt, "login", std::nullopt);
  struct Case {
    const char* name;
    std::string sql;  // ?1 is the id of the row named by `row`
    int row;
    int broken;  // the hashed row reported, 0 for an intact chain
    // Rows verified before the walk stops. Deleting row 3 gives 2: rows 1 and 2 pass, then row 4
    // still names the hash of the deleted row and is reported. Deleting row 5 leaves no later row
    // to disagree, so the remaining 4 pass.
    std::int64_t chained;
  } cases[] = {
      {"details", "UPDATE audit_log SET details = 'naam: anders' WHERE id = ?1", 3, 3, 2},
      {"company", "UPDATE audit_log SET company_id = 'other' WHERE id = ?1", 2, 2, 1},
      {"user", "UPDATE audit_log SET user_id = 'u-9' WHERE id = ?1", 1, 1, 0},
      {"action", "UPDATE audit_log SET action = 'view' WHERE id = ?1", 5, 5, 4},
      {"entity type", "UPDATE audit_log SET entity_type = 'user' WHERE id = ?1", 4, 4, 3},
      {"entity id", "UPDATE audit_log SET entity_id = 'X' WHERE id = ?1", 2, 2, 1},
      {"timestamp", "UPDATE audit_log SET timestamp = '2000-01-01 00:00:00' WHERE id = ?1", 3, 3,
       2},
      {"row hash upper-cased", "UPDATE audit_log SET row_hash = upper(row_hash) WHERE id = ?1", 2,
       2, 1},
      {"row hash replaced", "UPDATE audit_log SET row_hash = 'x' WHERE id = ?1", 4, 4, 3},
      {"previous hash", "UPDATE audit_log SET prev_hash = 'x' WHERE id = ?1", 5, 5, 4},
      {"a middle row deleted", "DELETE FROM audit_log WHERE id = ?1", 3, 4, 2},
      {"the first row deleted", "DELETE FROM audit_log WHERE id = ?1", 1, 2, 0},
      {"a blob in details", "UPDATE audit_log SET details = x'00' WHERE id = ?1", 2, 2, 1},
      {"the newest row deleted", "DELETE FROM audit_log WHERE id = ?1", 5, 0, 4},
      {"ip address", "UPDATE audit_log SET ip_address = '10.0.0.1' WHERE id = ?1", 2, 0, 5},
      {"NULL and empty previous hash are alike",
       "UPDATE audit_log SET prev_hash = NULL WHERE id = ?1", 1, 0, 5},
  };
  for (const auto& c : cases) {
    // Both ids are taken before the change, because a deleted row would shift the positions id_of
    // counts by.
    const std::int64_t row_id = id_of(c.row);
    const std::int64_t broken_id = c.broken ? id_of(c.broken) : 0;
    auto tx = db_.pool().begin();
    ASSERT_TRUE(tx);
    // SQLite undoes a DROP TRIGGER on rollback like any other change, so the guards return with
    // the rows.
    ASSERT_TRUE(tx->execute_batch(
        "DROP TRIGGER trg_audit_log_no_update; DROP TRIGGER trg_audit_log_no_delete;"));
    auto changed = tx->execute(c.sql, {row_id});
    // Exactly one row must be hit; otherwise the cases that expect an intact chain would pass
    // without having changed anything.
    ASSERT_TRUE(changed && *changed == 1) << c.name;
    // Size 2 spreads the rows over several pages, so the expected hash has to carry over from one
    // page to the next; 1000 takes them in one.
    for (std::size_t page : {2u, 1000u}) {
      auto report = verify_chain(*tx, page);
      ASSERT_TRUE(report) << c.name;
      EXPECT_EQ(report->ok, c.broken == 0) << c.name;
      EXPECT_EQ(report->first_broken_id,
                c.broken ? std::optional<std::int64_t>(broken_id) : std::nullopt)
          << c.name;
      EXPECT_EQ(report->chained_rows, c.chained) << c.name;
      EXPECT_EQ(report->legacy_rows, 0) << c.name;
    }
    ASSERT_TRUE(tx->rollback());
  }
  // Everything was rolled back: the chain and its guards are as they were.
  auto report = verify_chain(db_.pool());
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (ChainReport{true, 5, 0, std::nullopt}));
  EXPECT_FALSE(db_.pool().execute("DELETE FROM audit_log"));
}

TEST_F(AuditChain, AReadFailureIsAStorageError) {
  // The transaction can still begin; it is the first page read that fails.
  db_.exec("ALTER TABLE audit_log RENAME TO audit_log_gone");
  auto report = verify_chain(db_.pool());
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().is<core::DomainError::Storage>());
}

}  // namespace
}  // namespace korvanta::audit
