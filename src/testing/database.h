#pragma once
// Test databases. The schema scripts run once into a template file, shared by every test process
// of the build and made again when a script changes; each test database is a copy of it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "testing/temp_dir.h"

namespace korvanta::testing {

// The template: a database file with every schema script run (a failing script throws).
const std::filesystem::path& template_database();

// A pool on a copy of the template at `file`, which is read as the text after "sqlite:" in a
// database URL (so percent escapes are decoded as the product decodes them).
db::Pool schema_pool(const std::filesystem::path& file, db::PoolOptions options = {});

// The first column of the first row as an integer; a failing query throws.
std::int64_t count(const db::Pool& pool, std::string_view sql, db::Params params = {});
// The first column of the first row as text, none for NULL; a failing query, a value of
// another kind or no row at all throws.
std::optional<std::string> first_text(const db::Pool& pool, std::string_view sql,
                                      db::Params params = {});

// A database with the full schema in a temporary directory of its own.
class TestDatabase {
 public:
  explicit TestDatabase(db::PoolOptions options = {});
  ~TestDatabase() { pool_.reset(); }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Repositories take an Executor&; the pool is shared by every copy anyway.
  db::Pool& pool() const { return *pool_; }
  const std::filesystem::path& dir() const { return tmp_.path(); }

  // Runs a statement the test needs as set-up; a failure is a broken fixture.
  void exec(std::string_view sql, db::Params params = {}) const;
  std::int64_t count(std::string_view sql, db::Params params = {}) const {
    return testing::count(*pool_, sql, params);
  }
  std::optional<std::string> text(std::string_view sql, db::Params params = {}) const {
    return testing::first_text(*pool_, sql, params);
  }

 private:
  TempDir tmp_;
  mutable std::optional<db::Pool> pool_;
};

// A test database with two companies, "acme" (Acme BV) and "other" (Other BV), for the
// repositories' tests.
class CompanyDatabase : public TestDatabase {
 public:
  explicit CompanyDatabase(db::PoolOptions options = {});
};

}  // namespace korvanta::testing
