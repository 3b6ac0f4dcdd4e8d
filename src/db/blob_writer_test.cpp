#include "db/blob_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace korvanta::db {
namespace {

Pool blob_pool(const testing::TempDir& dir) {
  auto pool = Pool::connect("sqlite:" + dir.file("blob.db"));
  if (!pool) throw std::runtime_error(pool.error().text());
  if (!pool->execute("CREATE TABLE files (id INTEGER PRIMARY KEY, data BLOB)"))
    throw std::runtime_error("no table");
  return *pool;
}

// Bytes over several pieces (with an uneven last one) arrive whole and in order; a blob shorter
// than the bytes, or a row that is not there, fails with SQLite's error and nothing is kept once
// the transaction is dropped.
TEST(BlobWriter, WritesInPiecesAndFailsWithSqlitesError) {
  testing::TempDir dir;
  Pool pool = blob_pool(dir);
  std::string bytes(3 * (1 << 20) + 12'345, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
  {
    auto tx = pool.begin_immediate();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->execute("INSERT INTO files (id, data) VALUES (1, zeroblob(?1))",
                            {static_cast<std::int64_t>(bytes.size())}));
    auto written = write_blob(*tx, "files", "data", 1, bytes);
    ASSERT_TRUE(written) << written.error().text();
    ASSERT_TRUE(tx->commit());
  }
  auto row = pool.fetch_one("SELECT data FROM files WHERE id = 1");
  ASSERT_TRUE(row);
  auto stored = row->blob(std::size_t{0});
  ASSERT_TRUE(stored);
  EXPECT_TRUE(std::string(stored->bytes.begin(), stored->bytes.end()) == bytes);

  struct Case {
    const char* name;
    std::int64_t rowid;
    std::int64_t room;
  };
  for (const Case& c : {Case{"blob too short", 2, 10}, Case{"no such row", 99, 0}}) {
    SCOPED_TRACE(c.name);
    {
      auto tx = pool.begin_immediate();
      ASSERT_TRUE(tx);
      ASSERT_TRUE(
          tx->execute("INSERT INTO files (id, data) VALUES (2, zeroblob(?1))", {c.room}));
      auto written = write_blob(*tx, "files", "data", c.rowid, bytes);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().kind, DbError::Kind::Database);
      EXPECT_NE(written.error().code, 0);
      EXPECT_FALSE(written.error().message.empty());
    }
    auto count = pool.fetch_one("SELECT COUNT(*) FROM files");
    ASSERT_TRUE(count);
    EXPECT_EQ(*count->i64(std::size_t{0}), 1);
  }
}

}  // namespace
}  // namespace korvanta::db
