#pragma once
// Test databases for sign-in, guards and the authentication middleware: a real database file
// with the schema, companies with their seeded system groups, and helpers that add users,
// sessions and API keys as the product stores them.

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "auth/password_hash.h"
#include "auth/sign_in_limiter.h"
#include "core/date.h"
#include "db/pool.h"
#include "permissions/catalogue.h"
#include "state/app_state.h"
#include "testing/database.h"

namespace korvanta::testing {

class AuthDb {
 public:
  struct Options {
    // Created beside default and system, each with the system groups.
    std::vector<std::string> companies = {"A"};
    // Runs first on the fresh schema: the product's own start-up seeding, where a test needs
    // what it writes (settings, bank profiles) as well.
    std::function<void(const db::Pool&)> seed = {};
  };

  AuthDb() : AuthDb(Options()) {}
  explicit AuthDb(Options options) : pool_(schema_pool(dir_ / "auth.db")) {
    if (options.seed) options.seed(pool_);
    for (const char* c : {"default", "system"})
      must(pool_.execute("INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?1)", {c}));
    for (const auto& c : options.companies)
      must(pool_.execute("INSERT INTO companies (id, name) VALUES (?1, ?1)", {c}));
    must(permissions::seed_permissions_and_groups(pool_));
  }
  AuthDb(const AuthDb&) = delete;
  AuthDb& operator=(const AuthDb&) = delete;

  const db::Pool& pool() const { return pool_; }
  auth::SignInLimiter& limiter() { return limiter_; }
  state::AppState state(bool single_user = false) const {
    state::AppState s;
    s.pool = pool_;
    s.single_user = single_user;
    return s;
  }

  // A user "u-{username}" with a real password hash, in the named groups of company default.
  std::string add_user(const std::string& username, const std::string& password,
                       std::vector<std::string> default_groups = {}) {
    const std::string id = "u-" + username;
    must(pool_.execute("INSERT INTO users (id, username, password_hash, display_name, role) "
                       "VALUES (?1, ?2, ?3, ?2, 'Boekhouder')",
                       {id, username, hash(password)}));
    for (const auto& g : default_groups) join(id, "default", g);
    return id;
  }

  // A user without a usable password, with memberships (company, system group name) and
  // assigned companies, and a valid session whose id is "s-" followed by the user id.
  void user(const std::string& id, std::vector<std::pair<std::string, std::string>> groups,
            std::vector<std::string> companies = {}) {
    must(pool_.execute("INSERT INTO users (id, username, password_hash, display_name, role) "
                       "VALUES (?1, ?1, 'x', ?1, 'Boekhouder')",
                       {id}));
    for (auto& [company, name] : groups) join(id, company, name);
    for (auto& c : companies)
      must(pool_.execute("INSERT INTO user_companies (user_id, company_id) VALUES (?1, ?2)",
                         {id, c}));
    session("s-" + id, id, std::chrono::hours(1));
  }

  void session(const std::string& sid, const std::string& user, core::Instant::duration from_now,
               int verified = 1) {
    must(pool_.execute(
        "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)",
        {sid, user, core::rfc3339_utc(core::now() + from_now), verified}));
  }

  // An API key of the user for the company; stored without prefix unless asked.
  void api_key(const std::string& id, const std::string& key, const std::string& user,
               const std::string& company, bool with_prefix = false) {
    must(pool_.execute("INSERT INTO api_keys (id, name, key_hash, user_id, company_id, key_prefix) "
                       "VALUES (?1, ?1, ?2, ?3, ?4, ?5)",
                       {id, hash(key), user, company,
                        with_prefix ? db::Param(key.substr(0, 8)) : db::Param()}));
  }

  void exec(const std::string& sql, db::Params params = {}) { must(pool_.execute(sql, params)); }
  std::int64_t count(const std::string& sql, db::Params params = {}) {
    return testing::count(pool_, sql, params);
  }
  std::optional<std::string> text(const std::string& sql, db::Params params = {}) {
    return testing::first_text(pool_, sql, params);
  }

 private:
  template <class R>
  static void must(const R& r) {
    if (!r) throw std::runtime_error(r.error().text());
  }
  static std::string hash(const std::string& password) {
    auto h = auth::hash_password(password);
    if (!h) throw std::runtime_error(h.error().text());
    return *h;
  }
  void join(const std::string& user, const std::string& company, const std::string& group) {
    must(pool_.execute("INSERT INTO user_groups (company_id, user_id, group_id) SELECT ?1, ?2, id "
                       "FROM groups WHERE company_id = ?1 AND name = ?3",
                       {company, user, group}));
  }

  TempDir dir_;
  db::Pool pool_;
  auth::SignInLimiter limiter_{5, 15};
};

}  // namespace korvanta::testing
