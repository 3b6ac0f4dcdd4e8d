#pragma once
// Test support of the sign-in services: a real database file with the schema, the companies
// default, system and A with their seeded groups, and helpers to add users. Tests only.

#include <stdexcept>
#include <string>
#include <vector>

#include "testing/database.h"
#include "auth/password_hash.h"
#include "db/pool.h"
#include "http/rate_limiter.h"
#include "permissions/catalogue.h"

namespace korvanta::auth::testing {

class AuthTestDb {
 public:
  AuthTestDb() : pool_(korvanta::testing::schema_pool(dir_ / "auth.db")) {
    for (const char* c : {"default", "system", "A"})
      must(pool_.execute("INSERT INTO companies (id, name) VALUES (?1, ?1)", {c}));
    must(permissions::seed_permissions_and_groups(pool_));
  }

  const db::Pool& pool() const { return pool_; }
  http::RateLimiter& limiter() { return limiter_; }

  // A user with a real password hash, in the named groups of company default.
  std::string add_user(const std::string& username, const std::string& password,
                       std::vector<std::string> default_groups = {}) {
    const std::string id = "u-" + username;
    auto hash = hash_password(password);
    if (!hash) throw std::runtime_error(hash.error().text());
    must(pool_.execute("INSERT INTO users (id, username, password_hash, display_name, role) "
                       "VALUES (?1, ?2, ?3, ?2, 'Boekhouder')",
                       {id, username, *hash}));
    for (const auto& g : default_groups)
      must(pool_.execute("INSERT INTO user_groups (company_id, user_id, group_id) SELECT "
                         "'default', ?1, id FROM groups WHERE company_id = 'default' AND name = ?2",
                         {id, g}));
    return id;
  }

  void exec(const std::string& sql, db::Params params = {}) { must(pool_.execute(sql, params)); }
  std::int64_t count(const std::string& sql, db::Params params = {}) {
    return korvanta::testing::count(pool_, sql, params);
  }
  std::optional<std::string> text(const std::string& sql, db::Params params = {}) {
    auto row = pool_.fetch_one(sql, params);
    if (!row) throw std::runtime_error(row.error().text());
    auto v = row->opt_text(0);
    if (!v) throw std::runtime_error(v.error().text());
    return *v;
  }

 private:
  template <class R>
  static void must(const R& r) {
    if (!r) throw std::runtime_error(r.error().text());
  }
  korvanta::testing::TempDir dir_;
  db::Pool pool_;
  http::RateLimiter limiter_{5, 15};
};

}  // namespace korvanta::auth::testing
