#pragma once
// Test support for the repositories: a database file in a temporary directory with the full
// schema, and two companies ("acme" and "other"). Used only by *_test.cpp files.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "companies/company_repository.h"
#include "db/pool.h"
#include "db/pool_testing.h"
#include "db/schema_run.h"
#include "db/schema_scripts.h"

namespace korvanta::companies::testing {

class TestDatabase {
 public:
  explicit TestDatabase(db::PoolOptions options = {}) {
    auto pool = db::Pool::connect("sqlite:" + (tmp_ / "test.db").string(), options);
    if (!pool) throw std::runtime_error("cannot open the test database: " + pool.error().text());
    pool_ = std::move(*pool);
    auto counts = db::run_schema_scripts(*pool_, db::schema_scripts());
    if (counts.failed != 0) throw std::runtime_error("the schema run failed");
    for (auto [id, name] : {std::pair{"acme", "Acme BV"}, std::pair{"other", "Other BV"}}) {
      if (!storage::ensure_company(*pool_, id, name))
        throw std::runtime_error("cannot create a test company");
    }
  }
  ~TestDatabase() { pool_.reset(); }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Repositories take an Executor&; the pool is shared by every copy anyway.
  db::Pool& pool() const { return *pool_; }
  const std::filesystem::path& dir() const { return tmp_.path(); }

  // Runs a statement the test needs as set-up; a failure is a broken fixture.
  void exec(std::string_view sql, db::Params params = {}) const {
    auto r = pool_->execute(sql, params);
    if (!r) throw std::runtime_error("test set-up statement failed: " + r.error().text());
  }
  std::int64_t count(std::string_view sql, db::Params params = {}) const {
    auto row = pool_->fetch_one(sql, params);
    if (!row) throw std::runtime_error("test query failed: " + row.error().text());
    auto v = row->i64(0);
    if (!v) throw std::runtime_error("test query gave no integer: " + v.error().text());
    return *v;
  }
  std::optional<std::string> text(std::string_view sql, db::Params params = {}) const {
    auto row = pool_->fetch_one(sql, params);
    if (!row) throw std::runtime_error("test query failed: " + row.error().text());
    auto v = row->opt_text(0);
    if (!v) throw std::runtime_error("test query gave no text: " + v.error().text());
    return *v;
  }

 private:
  db::testing::TempDir tmp_;
  mutable std::optional<db::Pool> pool_;
};

}  // namespace korvanta::companies::testing
