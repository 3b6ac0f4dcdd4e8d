// The audit-log and recap routes as the product's API router mounts them, over real HTTP behind
// the real middlewares, on a real database file: who may read the log, the answers' shapes and
// headers, the export limit, and the recap marks of callers.
#include <gtest/gtest.h>

#include <string>

#include "audit/audit_log.h"
#include "app/testing/server.h"

namespace korvanta {
namespace {

using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Each test gets a fresh fixture with its own server, so the three audit rows from SetUp are the
// whole log and no export has been counted yet. Totals and chain counts in the tests rest on this:
// one more entry here changes the expected numbers.
class AuditRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "Acme BV");
    admin_default_ = server_.login(server_.add_user("boss", "default", "Admin"));
    admin_a_id_ = server_.add_user("admin_a", "A", "Admin");
    admin_a_ = server_.login(admin_a_id_);
    client_ = server_.login(server_.add_user("client", "A", "Klant"));
    member_ = server_.login(server_.add_user("member", "A", "Boekhouder"));
    // holder: admin.audit through a group of company default, and nothing in A.
    const std::string holder = server_.add_user("holder", "default", "Readonly");
    // These three rows hang together by company 'default' and id 'g-audit'. The company matters as
    // much as the id, since the tests expect the key to count for the whole installation when it
    // is held in default.
    exec("INSERT INTO groups (company_id, id, name) VALUES ('default', 'g-audit', 'Auditors')");
    exec("INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES "
         "('default', 'g-audit', 'admin.audit')");
    exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES "
         "('default', '" + holder + "', 'g-audit')");
    holder_ = server_.login(holder);
    // The order matters: the verification test alters R2 and expects exactly one row, R1, to count
    // before it. The details hold a semicolon and quotes so that both the JSON escaping and the
    // CSV quoting are put to work.
    for (auto [company, entity] : {std::pair{"A", "R1"}, std::pair{"A", "R2"},
                                   std::pair{"default", "R3"}})
      ASSERT_TRUE(audit::append_entry(server_.pool(), {company, admin_a_id_, "update", "relation",
                                                       entity, "naam; \"nieuw\""}));
  }
  void exec(const std::string& sql) { server_.exec(sql); }

  TestServer server_;  // the product's API router
  Caller admin_default_, admin_a_, client_, member_, holder_;
  // Kept beside the session because the seeded rows carry this id as their user, and the expected
  // JSON and CSV contain it.
  std::string admin_a_id_;
};

TEST_F(AuditRoutes, TheListIsForHoldersOfAdminAuditInDefaultOrInTheCompany) {
  struct Case {
    const char* who;
    Caller caller;
    std::string target;
    int status;
    // A fragment searched for anywhere in the body, not the whole answer. Without a company the
    // holder gets total 1, the R3 row of default; per_page=0 is raised to 1.
    std::string answer;
  } cases[] = {
      // Through a group of company default.
      {"holder", holder_, "/api/v1/audit", 200, R"("total":1,"page":1,"per_page":50})"},
      // Administrator of A only: the per-company test lets it through for A.
      {"admin_a", admin_a_, "/api/v1/audit?company_id=A&entity_id=R2&per_page=0", 200,
       R"("total":1,"page":1,"per_page":1})"},
      {"client", client_, "/api/v1/audit?company_id=A", 400,
       R"("error_key":"error.permission_denied")"},
      {"admin_a", admin_a_, "/api/v1/audit?company_id=A&page=x", 400,
       "Failed to deserialize query string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " " + c.target);
    RawResponse r = server_.get(c.target, c.caller);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
  }
  RawResponse r = server_.get("/api/v1/audit?company_id=A", admin_a_);
  // The entry was appended with a user id alone, yet the answer must also carry the username and
  // display name. In the raw string the backslashes are literal: they are the JSON escapes of the
  // quotes in the details.
  EXPECT_NE(r.body.find(R"("user_id":")" + admin_a_id_ +
                        R"(","username":"admin_a","display_name":"admin_a",)"
                        R"("action":"update","entity_type":"relation","entity_id":"R2",)"
                        R"("details":"naam; \"nieuw\""})"),
            std::string::npos)
      << r.body;
}

TEST_F(AuditRoutes, TheExportIsAFileAndLimitedPerCaller) {
  // Refused by the guard, and not counted.
  EXPECT_EQ(server_.get("/api/v1/audit/export?company_id=A", client_).status, 400);
  // The unknown format is no error and still gives CSV. This is also the first export that counts
  // for admin_a.
  RawResponse file = server_.get("/api/v1/audit/export?company_id=A&format=pdf", admin_a_);
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.get("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(file.get("content-disposition"), "attachment; filename=\"audit_log.csv\"");
  // The UTF-8 byte order mark must come before the first column.
  EXPECT_EQ(file.body.substr(0, 3), "\xEF\xBB\xBF");
  // The details contain the separator, so the field is quoted and each inner quote doubled.
  EXPECT_NE(file.body.find(";" + admin_a_id_ +
                           ";admin_a;admin_a;update;relation;R1;\"naam; \"\"nieuw\"\"\"\n"),
            std::string::npos)
      << file.body;
  // Starts at 2 because the export above was the first: twenty succeed, and the twenty-first is
  // answered 429.
  for (int i = 2; i <= 20; ++i)
    ASSERT_EQ(server_.get("/api/v1/audit/export?company_id=A", admin_a_).status, 200) << i;
  RawResponse limited = server_.get("/api/v1/audit/export?company_id=A", admin_a_);
  EXPECT_EQ(limited.status, 429);
  EXPECT_NE(limited.body.find("error.export.rate_limited"), std::string::npos) << limited.body;
  // Another caller has an allowance of its own.
  EXPECT_EQ(server_.get("/api/v1/audit/export", holder_).status, 200);
}

TEST_F(AuditRoutes, VerificationNeedsTheKeyInDefaultAndIgnoresTheCompany) {
  // Three rows means the chain runs across companies: R1 and R2 of A plus R3 of default.
  const std::string intact =
      R"({"ok":true,"chained_rows":3,"legacy_rows":0,"first_broken_id":null,"rows_given_up":0})";
  EXPECT_EQ(server_.get("/api/v1/audit/verify", holder_).body, intact);
  EXPECT_EQ(server_.get("/api/v1/audit/verify?company_id=A", admin_default_).body, intact);
  // Administrator of A only: refused, whatever company is asked for.
  RawResponse admin_a = server_.get("/api/v1/audit/verify?company_id=A", admin_a_);
  // This route refuses with 403, where the list and export answer a missing permission with 400; a
  // call without a session gets 401.
  EXPECT_EQ(admin_a.status, 403);
  EXPECT_NE(admin_a.body.find("error.access_denied.admin_only"), std::string::npos);
  EXPECT_EQ(server_.get("/api/v1/audit/verify").status, 401);

  // The trigger has to go first, so that the direct UPDATE can change a stored row behind the
  // log's back.
  exec("DROP TRIGGER trg_audit_log_no_update");
  exec("UPDATE audit_log SET details = 'anders' WHERE entity_id = 'R2'");
  // The helper returns the first column of the result, so here it yields the row's id, not a
  // count.
  const std::string broken_id = std::to_string(
      testing::count(server_.pool(), "SELECT id FROM audit_log WHERE entity_id = 'R2'"));
  // Counting ends at the break: R1 is the one chained row, R2 is reported, and R3 behind it is not
  // counted.
  EXPECT_EQ(server_.get("/api/v1/audit/verify", holder_).body,
            R"({"ok":false,"chained_rows":1,"legacy_rows":0,"first_broken_id":)" + broken_id +
                R"(,"rows_given_up":0})");
}

TEST_F(AuditRoutes, TheRecapKeepsOneMarkPerUserAndCompany) {
  // Must be the member's first recap call, because the call itself leaves the mark that turns
  // first_visit to false in the next one.
  EXPECT_EQ(server_.get("/api/v1/recap?company_id=A", member_).body,
            R"({"first_visit":true,"items":[]})");
  RawResponse again = server_.get("/api/v1/recap?company_id=A", member_);
  EXPECT_EQ(again.status, 200);
  // Only the start is compared, as the time after "since" differs per run.
  EXPECT_NE(again.body.find(R"({"first_visit":false,"since":")"), std::string::npos)
      << again.body;
  EXPECT_EQ(server_.get("/api/v1/recap/changes?company_id=A", member_).body, R"({"items":[]})");
  EXPECT_EQ(server_.post("/api/v1/recap/seen?company_id=A", "", member_).body,
            R"({"status":"seen"})");
  // After repeated recap calls and a seen call there is still one row, so a later mark must
  // replace the earlier one, not add to it.
  EXPECT_EQ(testing::count(server_.pool(), "SELECT COUNT(*) FROM user_recap_state WHERE "
                                           "company_id = 'A' AND user_id IN (SELECT id FROM "
                                           "users WHERE username = 'member')"),
            1);
  // A company the caller may not use.
  EXPECT_EQ(server_.get("/api/v1/recap?company_id=B", member_).status, 403);
}

}  // namespace
}  // namespace korvanta
