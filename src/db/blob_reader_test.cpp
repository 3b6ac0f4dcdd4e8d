/*
 * Checks the blob reader against a real database file in a temporary directory: contents read in
 * several piece sizes, the pool connection held for the reader's lifetime, and the values it
 * refuses. The fixture's SetUp writes five rows that the tests address by id.
 */
#include "db/blob_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/temp_dir.h"

namespace korvanta::db {
namespace {

class BlobReading : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = Pool::connect((std::filesystem::path(dir_.path()) / "b.db").string());
    ASSERT_TRUE(p) << p.error().text();
    pool_.emplace(std::move(*p));
    ASSERT_TRUE(pool_->execute_batch("CREATE TABLE d (id INTEGER PRIMARY KEY, data BLOB)"));
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    // 307211 bytes divide evenly by neither small piece size used below: pieces of 1000 leave 211
    // and pieces of 4096 leave 11, so the last read is a short one.
    bytes_.resize(300 * 1024 + 11);
    for (auto& b : bytes_) b = static_cast<char>(random() & 0xFF);
    // One row for each kind of value: random bytes, text, NULL, an integer and an empty blob.
    ASSERT_TRUE(pool_->execute(
        "INSERT INTO d (id, data) VALUES (1, ?1), (2, 'as text'), (3, NULL), (4, 42), (5, X'')",
        {Blob{std::vector<std::uint8_t>(bytes_.begin(), bytes_.end())}}));
  }
  // The whole value, read in pieces of `piece` bytes.
  static std::string read_all(BlobReader& reader, std::size_t piece) {
    std::string out, buffer(piece, '\0');
    for (;;) {
      auto n = reader.read(buffer);
      EXPECT_TRUE(n) << n.error().text();
      // Zero bytes mark the end; an error ends the loop too, after the expectation above has
      // recorded it.
      if (!n || *n == 0) return out;
      EXPECT_LE(*n, piece);
      out.append(buffer, 0, *n);
    }
  }
  korvanta::testing::TempDir dir_;
  std::optional<Pool> pool_;
  std::string bytes_;
};

TEST_F(BlobReading, ReadsTheValueInPiecesOnThePoolAndInATransaction) {
  struct Case {
    std::int64_t row;
    std::string expected;
  };
  const Case cases[] = {{1, bytes_}, {2, "as text"}, {5, ""}};
  for (const auto& c : cases) {
    // The second size is larger than any of the values, so a single read takes the whole.
    for (std::size_t piece : {std::size_t{1000}, std::size_t{1 << 20}}) {
      auto on_pool = BlobReader::open(*pool_, "d", "data", c.row);
      ASSERT_TRUE(on_pool) << c.row << " " << on_pool.error().text();
      EXPECT_EQ(on_pool->size(), c.expected.size());
      EXPECT_EQ(read_all(*on_pool, piece), c.expected) << c.row << " " << piece;
    }
    auto tx = pool_->begin();
    ASSERT_TRUE(tx);
    auto in_tx = BlobReader::open(*tx, "d", "data", c.row);
    ASSERT_TRUE(in_tx) << in_tx.error().text();
    EXPECT_EQ(read_all(*in_tx, 4096), c.expected) << c.row;
  }
}

TEST_F(BlobReading, OnThePoolItHoldsOneConnectionWhileItLives) {
  PoolOptions one;
  one.max_connections = 1;
  // Kept short because the acquire below is meant to run into it.
  one.acquire_timeout = std::chrono::milliseconds(50);
  auto small = Pool::connect((std::filesystem::path(dir_.path()) / "b.db").string(), one);
  ASSERT_TRUE(small);
  {
    // The inner block ends the reader's life, which gives the only connection back for the acquire
    // after it.
    auto reader = BlobReader::open(*small, "d", "data", 1);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(small->acquire());
    std::string head(10, '\0');
    EXPECT_EQ(reader->read(head).value_or(0), 10u);
    EXPECT_EQ(head, bytes_.substr(0, 10));
  }
  EXPECT_TRUE(small->acquire());
}

TEST_F(BlobReading, RefusesARowWithoutBytesOrWithoutTheRow) {
  // NULL, an integer, and a row that does not exist.
  for (std::int64_t row : {3, 4, 99}) {
    auto reader = BlobReader::open(*pool_, "d", "data", row);
    ASSERT_FALSE(reader) << row;
    EXPECT_NE(reader.error().text().find("blob d.data of row " + std::to_string(row)),
              std::string::npos)
        << reader.error().text();
  }
}

}  // namespace
}  // namespace korvanta::db
