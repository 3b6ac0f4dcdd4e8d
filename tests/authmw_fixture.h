#pragma once
// A real database for the guard and middleware tests: companies default, system, A and B with
// their seeded system groups, and one user per role with a fresh session each.

#include <stdexcept>
#include <string>

#include "state/app_state.h"
#include "app/first_admin.h"
#include "app/seeding.h"
#include "testing/database.h"
#include "core/date.h"
#include "permissions/catalogue.h"

namespace korvanta::testing {

class AuthDb {
 public:
  AuthDb() : pool_(schema_pool(dir_ / "auth.db")) {
    app::seed_defaults(pool_);
    for (const char* c : {"A", "B"}) must(pool_.execute("INSERT INTO companies (id, name) VALUES (?1, ?1)", {c}));
    must(permissions::seed_permissions_and_groups(pool_));
    user("admin_default", {{"default", "Admin"}});
    user("admin_a", {{"A", "Admin"}});
    user("member_with", {{"A", "Boekhouder"}}, {"A"});
    user("member_without", {{"A", "Readonly"}}, {"A"});
    user("client", {{"A", "Klant"}}, {"A"});
    user("nobody", {});
  }

  const db::Pool& pool() const { return pool_; }
  state::AppState state(bool single_user = false) const {
    state::AppState s;
    s.pool = pool_;
    s.single_user = single_user;
    return s;
  }

  // Adds a user with memberships (company, system group name) and assigned companies, and a
  // valid session whose id is "s-" followed by the user id.
  void user(const std::string& id, std::vector<std::pair<std::string, std::string>> groups,
            std::vector<std::string> companies = {}) {
    must(pool_.execute("INSERT INTO users (id, username, password_hash, display_name, role) "
                       "VALUES (?1, ?1, 'x', ?1, 'Boekhouder')",
                       {id}));
    for (auto& [company, name] : groups)
      must(pool_.execute("INSERT INTO user_groups (company_id, user_id, group_id) SELECT ?1, ?2, "
                         "id FROM groups WHERE company_id = ?1 AND name = ?3",
                         {company, id, name}));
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
    auto hash = app::hash_password(key);
    if (!hash) throw std::runtime_error(hash.error());
    must(pool_.execute("INSERT INTO api_keys (id, name, key_hash, user_id, company_id, key_prefix) "
                       "VALUES (?1, ?1, ?2, ?3, ?4, ?5)",
                       {id, *hash, user, company,
                        with_prefix ? db::Param(key.substr(0, 8)) : db::Param()}));
  }

 private:
  template <class R>
  static void must(const R& r) {
    if (!r) throw std::runtime_error(r.error().text());
  }
  TempDir dir_;
  db::Pool pool_;
};

}  // namespace korvanta::testing
