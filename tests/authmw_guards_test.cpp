// The guards on a real database: every kind of caller against every kind of company.
#include <gtest/gtest.h>

#include "routes/company_access.h"
#include "routes/auth_middleware.h"
#include "app/testing/role_users_db.h"
#include "http/request.h"
#include "permissions/caller.h"
#include "permissions/catalogue.h"
#include "permissions/guards.h"

namespace korvanta {
namespace {

std::string outcome(const core::DomainError& e) { return std::string(e.kind_name()) + " " + [&] {
    if (auto v = e.get_if<core::DomainError::Validation>()) return v->text;
    if (auto v = e.get_if<core::DomainError::AccessDenied>()) return v->text;
    if (auto v = e.get_if<core::DomainError::AuthFailed>()) return v->text;
    return std::string("?");
  }();
}
template <class T>
std::string outcome(const core::Result<T>& r) {
  if (!r) return outcome(r.error());
  if constexpr (std::is_void_v<T>) return "ok";
  else return "ok " + *r;
}

// As the authentication middleware identifies a person: by the session "s-{user}".
permissions::Caller session_of(db::Pool& pool, const std::string& user) {
  auto found = permissions::session_caller(pool, "s-" + user);
  if (!found || !*found) throw std::runtime_error("no valid session for " + user);
  return std::move(**found);
}
// As the authentication middleware admits a key of the company: judged as the key's user.
permissions::Caller api_key_of(db::Pool& pool, const std::string& company = "A",
                               const std::string& user = "machine") {
  return permissions::api_key_caller(pool, "key-" + company, company, user);
}

const char* const kCompany = "AccessDenied error.access_denied.company";
const char* const kUnauth = "Validation error.unauthorized";
const char* const kDenied = "Validation error.permission_denied";

class Guards : public ::testing::Test {
 protected:
  testing::RoleUsersDb db_;
  db::Pool pool_ = db_.pool();  // the reads take the pool as an executor
};

TEST_F(Guards, MatrixOfCallersAndCompanies) {
  struct Case {
    std::string caller;  // a user id (session), "api" (key of A), "api-default" or "none"
    const char* company;
    std::string access, permission, assigned, installation;
  };
  const std::string ok_a = "ok A", ok_b = "ok B", ok_d = "ok default";
  const Case cases[] = {
      // Administrator of default: everywhere.
      {"admin_default", "A", ok_a, "ok", "ok", "ok"},
      {"admin_default", "B", ok_b, "ok", "ok", "ok"},
      {"admin_default", "default", ok_d, "ok", "ok", "ok"},
      // Administrator of A: A only (and default, as any user without assignments may use it),
      // no permission keys outside A, nothing installation-wide.
      {"admin_a", "A", ok_a, "ok", "ok", "AccessDenied error.access_denied.admin_only"},
      {"admin_a", "B", kCompany, kDenied, kDenied, "AccessDenied error.access_denied.admin_only"},
      {"admin_a", "default", ok_d, kDenied, "ok", "AccessDenied error.access_denied.admin_only"},
      // Group member holding ledger.manage in A.
      {"member_with", "A", ok_a, "ok", "ok", "AccessDenied error.access_denied.admin_only"},
      {"member_with", "B", kCompany, kDenied, kDenied, "AccessDenied error.access_denied.admin_only"},
      {"member_with", "default", kCompany, kDenied, kDenied,
       "AccessDenied error.access_denied.admin_only"},
      // Group member without the key.
      {"member_without", "A", ok_a, kDenied, "ok", "AccessDenied error.access_denied.admin_only"},
      {"member_without", "B", kCompany, kDenied, kDenied,
       "AccessDenied error.access_denied.admin_only"},
      {"member_without", "default", kCompany, kDenied, kDenied,
       "AccessDenied error.access_denied.admin_only"},
      // Client user.
      {"client", "A", ok_a, kDenied, "ok", "AccessDenied error.access_denied.admin_only"},
      {"client", "B", kCompany, kDenied, kDenied, "AccessDenied error.access_denied.admin_only"},
      {"client", "default", kCompany, kDenied, kDenied,
       "AccessDenied error.access_denied.admin_only"},
      // API key of company A, held by a user of A's Api group: its company only, judged as the
      // key's user there (the Api group holds no ledger.manage).
      {"api", "A", ok_a, kDenied, "ok", "AuthFailed error.auth.invalid_session"},
      {"api", "B", kCompany, kDenied, kDenied, "AuthFailed error.auth.invalid_session"},
      {"api", "default", kCompany, kDenied, kDenied, "AuthFailed error.auth.invalid_session"},
      // The default administrator's key of company default: default only, where its user is an
      // administrator; no installation-wide right through a key.
      {"api-default", "A", kCompany, kDenied, kDenied, "AuthFailed error.auth.invalid_session"},
      {"api-default", "default", ok_d, "ok", "ok", "AuthFailed error.auth.invalid_session"},
      // No credentials.
      {"none", "A", kCompany, kUnauth, kUnauth, "AuthFailed error.auth.no_session"},
      {"none", "B", kCompany, kUnauth, kUnauth, "AuthFailed error.auth.no_session"},
      {"none", "default", kCompany, kUnauth, kUnauth, "AuthFailed error.auth.no_session"},
  };
  db_.user("machine", {{"A", "Api"}});
  const auto state = db_.state();
  for (const auto& c : cases) {
    const permissions::Caller caller =
        c.caller == "api"           ? api_key_of(pool_)
        : c.caller == "api-default" ? api_key_of(pool_, "default", "admin_default")
        : c.caller == "none"        ? permissions::Caller::nobody()
                                    : session_of(pool_, c.caller);
    SCOPED_TRACE(c.caller + " / " + c.company);
    EXPECT_EQ(outcome(routes::require_company_access(caller, c.company)), c.access);
    EXPECT_EQ(outcome(permissions::require_permission(state, caller, c.company, "ledger.manage")),
              c.permission);
    EXPECT_EQ(outcome(permissions::require_assigned_company(state, caller, c.company)),
              c.assigned);
    EXPECT_EQ(outcome(permissions::require_installation_permission(pool_, caller,
                                                                   "admin.companies")),
              c.installation);
  }
}

TEST_F(Guards, CompanyAccessDefaultsAndTrimming) {
  struct Case {
    permissions::Caller caller;
    std::optional<std::string_view> requested;
    std::string result;
  };
  Case cases[] = {
      {session_of(pool_, "nobody"), std::nullopt, "ok default"},
      {session_of(pool_, "nobody"), "  ", "ok default"},
      {session_of(pool_, "member_with"), std::nullopt, kCompany},  // listed for A only
      {session_of(pool_, "member_with"), " A ", "ok A"},
      {session_of(pool_, "member_with"), "a", kCompany},
      {api_key_of(pool_), std::nullopt, "ok A"},  // the key's company, not default
      // Nobody identified (a public path) reaches no company, default included.
      {permissions::Caller::nobody(), std::nullopt, kCompany},
      {session_of(pool_, "admin_default"), "no-such-company", "ok no-such-company"},
  };
  for (auto& c : cases)
    EXPECT_EQ(outcome(routes::require_company_access(c.caller, c.requested)), c.result)
        << c.requested.value_or("<none>");
}

TEST_F(Guards, InvalidSessionsAreRefusedByEveryGuard) {
  db_.session("expired", "admin_default", -std::chrono::seconds(1));
  db_.session("now", "admin_default", std::chrono::seconds(0));
  db_.session("pending", "admin_default", std::chrono::hours(1), 0);
  db_.user("gone", {{"default", "Admin"}});
  ASSERT_TRUE(pool_.execute("UPDATE users SET active = 0 WHERE id = 'gone'"));
  const auto state = db_.state();
  // No caller comes of them; nobody passes no guard.
  for (std::string sid : {"expired", "now", "pending", "s-gone", "unknown", ""}) {
    SCOPED_TRACE(sid);
    auto found = permissions::session_caller(pool_, sid);
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
  }
  const auto& nobody = permissions::Caller::nobody();
  EXPECT_EQ(outcome(routes::require_company_access(nobody, "A")), kCompany);
  EXPECT_EQ(outcome(permissions::require_permission(state, nobody, "A", "ledger.manage")), kUnauth);
  EXPECT_EQ(outcome(permissions::require_assigned_company(state, nobody, "default")), kUnauth);
  EXPECT_EQ(outcome(permissions::require_installation_permission(pool_, nobody,
                                                                 "admin.companies")),
            "AuthFailed error.auth.no_session");
}

TEST_F(Guards, FailedReadsRefuseAndNeverGrant) {
  // A database without the tables: every read fails.
  testing::TempDir other;
  auto broken = db::Pool::connect("sqlite:" + (other / "empty.db").string());
  ASSERT_TRUE(broken);
  state::AppState state;
  state.pool = *broken;
  EXPECT_FALSE(permissions::session_caller(*broken, "s-admin_default"));
  // A person whose groups and assignments cannot be read is no administrator anywhere.
  const auto caller = permissions::person_caller(*broken, "admin_default");
  EXPECT_EQ(std::string(routes::require_company_access(caller, "A").error().kind_name()),
            "Storage");
  EXPECT_EQ(outcome(permissions::require_permission(state, caller, "A", "ledger.manage")), kDenied);
  EXPECT_EQ(outcome(permissions::require_assigned_company(state, caller, "default")), kDenied);
  EXPECT_EQ(outcome(permissions::require_installation_permission(*broken, caller,
                                                                 "admin.companies")),
            "AccessDenied error.access_denied.admin_only");
}

TEST_F(Guards, SingleUserModePassesThePermissionGuardsOnly) {
  const auto state = db_.state(true);
  const auto& nobody = permissions::Caller::nobody();
  EXPECT_EQ(outcome(permissions::require_permission(state, nobody, "B", "not.a.key")), "ok");
  EXPECT_EQ(outcome(permissions::require_assigned_company(state, nobody, "B")), "ok");
  EXPECT_EQ(outcome(permissions::require_installation_permission(pool_, nobody,
                                                                 "admin.companies")),
            "AuthFailed error.auth.no_session");
}

TEST_F(Guards, KeysAreTheUnionOfTheUsersGroupsInThatCompanyOnly) {
  ASSERT_TRUE(pool_.execute(
      "INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'A', 'client', id FROM "
      "groups WHERE company_id = 'A' AND name = 'Readonly'"));
  auto keys = permissions::user_permission_keys(pool_, "A", "client");
  EXPECT_EQ(keys, (std::set<std::string>{"client.tag_private", "client.upload", "client.view",
                                         "report.export", "report.view"}));
  EXPECT_TRUE(permissions::user_permission_keys(pool_, "B", "client").empty());
  EXPECT_FALSE(permissions::has_permission(pool_, "A", "client", "Report.view"));
}

TEST_F(Guards, HasPermissionAnswersExactlyForTheKeysOfTheUsersGroupsInThatCompany) {
  ASSERT_TRUE(pool_.execute(
      "INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'A', 'client', id FROM "
      "groups WHERE company_id = 'A' AND name = 'Readonly'"));
  const auto keys = permissions::user_permission_keys(pool_, "A", "client");
  ASSERT_FALSE(keys.empty());
  for (const auto& p : permissions::ALL_PERMISSIONS) {
    SCOPED_TRACE(p.key);
    EXPECT_EQ(permissions::has_permission(pool_, "A", "client", p.key),
              keys.contains(std::string(p.key)));
    EXPECT_FALSE(permissions::has_permission(pool_, "B", "client", p.key));
  }
  EXPECT_FALSE(permissions::has_permission(pool_, "A", "client", "report.view "));
}

TEST_F(Guards, ReadOnlyMeansReadonlyWithoutAWritingGroupInAnyCompany) {
  EXPECT_EQ(routes::is_read_only_user(pool_, "member_without"), true);
  EXPECT_EQ(routes::is_read_only_user(pool_, "nobody"), false);
  EXPECT_EQ(routes::is_read_only_user(pool_, "client"), false);
  // Readonly in A but Boekhouder in B: not read-only anywhere.
  ASSERT_TRUE(pool_.execute(
      "INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'B', 'member_without', id "
      "FROM groups WHERE company_id = 'B' AND name = 'Boekhouder'"));
  EXPECT_EQ(routes::is_read_only_user(pool_, "member_without"), false);
}

}  // namespace
}  // namespace korvanta
