#include "db/schema_scripts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvanta::db {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The built-in list is the folder of .sql files, byte for byte, in the order of their numbers.
TEST(SchemaScripts, EmbeddedListIsTheScriptFolderInOrder) {
  const fs::path dir = fs::path(KORVANTA_SOURCE_DIR) / "src/db/schema";
  auto scripts = schema_scripts();
  ASSERT_EQ(scripts.size(), 62u);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".sql";
  EXPECT_EQ(files, scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const auto& s = scripts[i];
    EXPECT_EQ(s.position, static_cast<int>(i + 1));
    const fs::path file = dir / (std::string(s.name) + ".sql");
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(s.sql, read_file(file)) << s.name;
  }
  EXPECT_EQ(scripts.front().name, "001_initial_schema");
  EXPECT_EQ(scripts.back().name, "062_audit_hash_chain");
}

}  // namespace
}  // namespace korvanta::db
