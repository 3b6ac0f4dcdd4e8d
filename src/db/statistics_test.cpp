#include "db/statistics.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace korvanta::db {
namespace {

// The rows the statistics record for an index, as SQLite estimates them ("rows per key...").
std::string stat_of(Pool& pool, const std::string& index) {
  auto row = pool.fetch_optional("SELECT stat FROM sqlite_stat1 WHERE idx = ?1", {index});
  if (!row || !*row) return "<none>";
  return *(*row)->text(0);
}

class Statistics : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = Pool::connect("sqlite:" + dir_.file("books.db"));
    ASSERT_TRUE(p) << p.error().text();
    pool_ = std::move(*p);
    ASSERT_TRUE(pool_->execute_batch(
        "CREATE TABLE transaction_lines (company_id TEXT, account_id TEXT, amount TEXT);"
        "CREATE INDEX tl_account ON transaction_lines (company_id, account_id);"
        "CREATE TABLE relations (company_id TEXT, id TEXT);"
        "CREATE INDEX rel_id ON relations (company_id, id);"));
    fill(10);
  }
  void fill(int rows) {
    auto tx = pool_->begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->execute(
        "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < ?1) "
        "INSERT INTO transaction_lines SELECT 'acme', 'a' || (v % 5), '1.00' FROM n",
        {rows}));
    ASSERT_TRUE(tx->execute("INSERT INTO relations VALUES ('acme', 'r1')"));
    ASSERT_TRUE(tx->commit());
  }
  testing::TempDir dir_;
  std::optional<Pool> pool_;
};

TEST_F(Statistics, AFreshDatabaseIsAnalyzedWhole) {
  EXPECT_EQ(stat_of(*pool_, "tl_account"), "<none>");
  ASSERT_TRUE(refresh_statistics(*pool_));
  EXPECT_EQ(stat_of(*pool_, "tl_account"), "10 10 2");
  EXPECT_EQ(stat_of(*pool_, "rel_id"), "1 1 1");
}

TEST_F(Statistics, TheTablesAnImportFilledAreAnalyzedAgainAndNoOthers) {
  ASSERT_TRUE(refresh_statistics(*pool_));
  fill(5000);
  constexpr std::string_view grown[] = {"transaction_lines"};
  ASSERT_TRUE(refresh_statistics(*pool_, grown));
  // Sampled within the analysis limit, so no exact count: far beyond the ten rows of before.
  const auto stat = stat_of(*pool_, "tl_account");
  ASSERT_NE(stat, "<none>");
  EXPECT_GT(std::stoll(stat.substr(0, stat.find(' '))), 1000) << stat;
  EXPECT_EQ(stat_of(*pool_, "rel_id"), "1 1 1");  // the other table keeps what it had
}

TEST_F(Statistics, ConnectionsOpenBeforeTheRefreshPlanWithTheNewFigures) {
  ASSERT_TRUE(refresh_statistics(*pool_));  // analyzed before: the statistics table exists
  ASSERT_TRUE(pool_->execute_batch(
      "CREATE TABLE pairs (x INTEGER, y INTEGER); CREATE INDEX pairs_y ON pairs (y); "
      "CREATE INDEX pairs_x ON pairs (x); WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + "
      "1 FROM n WHERE v < 5000) INSERT INTO pairs SELECT v % 2, v FROM n"));
  const std::string plan = "EXPLAIN QUERY PLAN SELECT * FROM pairs WHERE x = 1 AND y = 4991";
  // The text differs per call: a kept EXPLAIN is never prepared again (it reads no table, so
  // it never learns that the schema moved on), whereas every kept statement that reads is.
  int call = 0;
  auto detail = [&](Executor& ex) {
    return *(*ex.fetch_one(plan + std::string(static_cast<std::size_t>(++call), ' '))).text(3);
  };
  auto early = pool_->acquire();  // open, with the schema read, before the refresh
  ASSERT_TRUE(early);
  // Without figures the two indexes look alike; with them y is the one that finds one row.
  EXPECT_EQ(detail(*early), "SEARCH pairs USING INDEX pairs_x (x=?)");
  {
    auto other = pool_->acquire();  // the refresh runs on another connection
    ASSERT_TRUE(other);
    constexpr std::string_view grown[] = {"pairs"};
    ASSERT_TRUE(refresh_statistics(*other, grown));
  }
  ASSERT_TRUE(early->fetch_one("SELECT count(*) FROM pairs"));  // its next statement reads
  EXPECT_EQ(detail(*early), "SEARCH pairs USING INDEX pairs_y (y=?)");
}

TEST_F(Statistics, ATableNameThatIsNoPlainIdentifierIsRefused) {
  ASSERT_TRUE(refresh_statistics(*pool_));
  constexpr std::string_view odd[] = {"relations\"; DROP TABLE relations; --"};
  auto r = refresh_statistics(*pool_, odd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DbError::Kind::Configuration);
  EXPECT_TRUE(pool_->fetch_one("SELECT count(*) FROM relations"));
}

}  // namespace
}  // namespace korvanta::db
