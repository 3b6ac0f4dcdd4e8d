#include "audit/kept_rows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audit/chain.h"
#include "testing/database.h"
#include "testing/temp_dir.h"

namespace korvanta::audit {
namespace {

TEST(KeptRows, TheNextStartWritesThemInOrderWithTheirTimesAndRemovesTheFile) {
  korvanta::testing::TempDir dir;
  auto pool = korvanta::testing::schema_pool(dir / "books.db");
  for (const char* id : {"default", "A"})
    ASSERT_TRUE(pool.execute("INSERT INTO companies (id, name) VALUES (?1, ?1)", {id}));
  const std::string file = kept_rows_path(pool);
  EXPECT_EQ(file, (dir / "books.db-audit").string());

  // Two stops' rows; a text with a line break and quotes stays on its own line.
  const std::vector<TimedEntry> first = {
      {{"A", "u1", "POST", "journals", "book", "POST /api/v1/journals/book?"}, "2026-03-02 10:00:01"},
      {{"gone", std::nullopt, "DELETE", "relations", "R1", std::nullopt}, "2026-03-02 10:00:02"}};
  const std::vector<TimedEntry> second = {
      {{"default", std::nullopt, "reverse", "transaction", "7", "regel 1\n\"regel\" 2"},
       "2026-03-02 10:00:03"}};
  ASSERT_TRUE(keep_for_next_start(pool, first));
  ASSERT_TRUE(keep_for_next_start(pool, second));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A line a kill cut short is given up alone.
  {
    std::ofstream out(file, std::ios::app);
    out << R"({"timestamp":"2026-03-02 10:00:04","row":{"company_id":"A","act)" << "\n";
  }

  auto written = write_kept_rows(pool);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->written, 2u);
  EXPECT_EQ(written->refused, 1u);  // its company is gone
  EXPECT_EQ(written->unreadable, 1u);
  EXPECT_FALSE(std::filesystem::exists(file));

  auto rows = pool.fetch_all(
      "SELECT company_id, user_id, action, entity_id, details, timestamp FROM audit_log ORDER BY id");
  ASSERT_TRUE(rows);
  std::vector<std::string> got;
  for (const auto& r : *rows) {
    std::string line;
    for (std::size_t i = 0; i < 6; ++i) line += r.opt_text(i)->value_or("-") + "|";
    got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "A|u1|POST|book|POST /api/v1/journals/book?|2026-03-02 10:00:01|",
                     "default|-|reverse|7|regel 1\n\"regel\" 2|2026-03-02 10:00:03|"}));
  auto chain = verify_chain(pool);
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->ok);
  EXPECT_EQ(chain->chained_rows, 2);
  EXPECT_EQ(chain->rows_given_up, 1);

  // Nothing kept: nothing written.
  written = write_kept_rows(pool);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->written + written->refused + written->unreadable, 0u);
}

}  // namespace
}  // namespace korvanta::audit
