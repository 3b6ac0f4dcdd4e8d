#include "documents/repository.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/database.h"

namespace korvanta::documents {
namespace {

// What a download serves of rows as any writer may have left them: bytes as a blob or as a text,
// none at all, or a document kept in a file (whose column is not read).
TEST(DocumentContent, ServesTheStoredBytesOfEveryForm) {
  testing::CompanyDatabase db;
  db.exec(
      "INSERT INTO documents (id, company_id, filename, mime_type, size_bytes, data, "
      "storage_path) VALUES "
      "('blob', 'acme', 'a.pdf', 'application/pdf', 3, CAST('%PD' AS BLOB), NULL), "
      "('text', 'acme', 'b.txt', 'text/plain', 2, 'hi', NULL), "
      "('none', 'acme', 'c.pdf', 'application/pdf', 0, NULL, NULL), "
      "('file', 'acme', 'd.pdf', 'application/pdf', 9, 12, 'acme/d.pdf'), "
      "('odd', 'acme', 'e.pdf', 'application/pdf', 1, 12, NULL)");
  struct Case {
    const char* id;
    std::string data;
    std::optional<std::string> path;
  };
  const Case cases[] = {{"blob", "%PD", std::nullopt},
                        {"text", "hi", std::nullopt},
                        {"none", "", std::nullopt},
                        {"file", "", "acme/d.pdf"}};
  for (const auto& c : cases) {
    auto got = fetch_content(db.pool(), "acme", c.id);
    ASSERT_TRUE(got) << c.id << ": " << got.error().text();
    ASSERT_TRUE(*got) << c.id;
    EXPECT_EQ((*got)->data, c.data) << c.id;
    EXPECT_EQ((*got)->storage_path, c.path) << c.id;
  }
  auto blob = fetch_content(db.pool(), "acme", "blob");
  EXPECT_EQ((*blob)->filename, "a.pdf");
  EXPECT_EQ((*blob)->mime_type, "application/pdf");

  // A number where the bytes belong is a storage fault, not an empty document.
  auto odd = fetch_content(db.pool(), "acme", "odd");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text(),
            "Storage error: error occurred while decoding column \"data\": mismatched types; "
            "expected TEXT, found INTEGER");

  // Another company's document is not found.
  auto foreign = fetch_content(db.pool(), "other", "blob");
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);
}

}  // namespace
}  // namespace korvanta::documents
