#pragma once
// The guard and middleware tests' database: the product's start-up seeding, companies A and B,
// and one user per role with a fresh session each (session id "s-" followed by the user id).
// Links the application (its seeding).

#include "app/seeding.h"
#include "testing/auth_db.h"

namespace korvanta::testing {

class RoleUsersDb : public AuthDb {
 public:
  RoleUsersDb() : AuthDb(Options{.companies = {"A", "B"}, .seed = app::seed_defaults}) {
    user("admin_default", {{"default", "Admin"}});
    user("admin_a", {{"A", "Admin"}});
    user("member_with", {{"A", "Boekhouder"}}, {"A"});
    user("member_without", {{"A", "Readonly"}}, {"A"});
    user("client", {{"A", "Klant"}}, {"A"});
    user("nobody", {});
  }
};

}  // namespace korvanta::testing
