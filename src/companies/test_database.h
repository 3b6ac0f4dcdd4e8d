#pragma once
// Test support for the repositories: a database with the full schema (a copy of the shared
// template, see src/testing/database.h) and two companies ("acme" and "other").

#include <stdexcept>
#include <utility>

#include "companies/company_repository.h"
#include "db/pool_testing.h"  // db::testing::TempDir, which tests here name
#include "testing/database.h"

namespace korvanta::companies::testing {

class TestDatabase : public korvanta::testing::TestDatabase {
 public:
  explicit TestDatabase(db::PoolOptions options = {}) : korvanta::testing::TestDatabase(options) {
    for (auto [id, name] : {std::pair{"acme", "Acme BV"}, std::pair{"other", "Other BV"}}) {
      if (!storage::ensure_company(pool(), id, name))
        throw std::runtime_error("cannot create a test company");
    }
  }
};

}  // namespace korvanta::companies::testing
