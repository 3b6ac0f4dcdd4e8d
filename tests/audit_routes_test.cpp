// The audit-log and recap routes over real HTTP behind the real middlewares, on a real database
// file: who may read the log, the answers' shapes and headers, the export limit, and the recap
// marks of callers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audit/audit_log.h"
#include "audit/routes.h"
#include "auth/middleware.h"
#include "authmw_fixture.h"
#include "http/http.h"
#include "http/rate_limiter.h"
#include "http_test_client.h"

namespace korvanta {
namespace {

using testing::RawClient;
using testing::RawResponse;

class AuditRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = db_.state();
    state_.action_limiter = std::make_shared<http::RateLimiter>(20, 5);
    // holder: admin.audit through a group of company default, nothing else.
    db_.user("holder", {});
    exec("INSERT INTO groups (company_id, id, name) VALUES ('default', 'g-audit', 'Auditors')");
    exec("INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES "
         "('default', 'g-audit', 'admin.audit')");
    exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES "
         "('default', 'holder', 'g-audit')");
    for (auto [company, entity] : {std::pair{"A", "R1"}, std::pair{"A", "R2"},
                                   std::pair{"default", "R3"}})
      ASSERT_TRUE(audit::append_entry(db_.pool(), {company, "admin_a", "update", "relation",
                                                   entity, "naam; \"nieuw\""}));

    http::Router api;
    api.mount("/api/v1/audit", audit::routes(state_));
    api.mount("/api/v1/recap", recap::routes(state_));
    http::ApiLayers layers;
    layers.cors = *http::CorsConfig::from_value(std::nullopt);
    layers.authentication = api::auth_middleware(state_);
    layers.request_audit = api::audit_middleware(state_);
    api_ = std::make_unique<http::Api>(std::move(api), std::move(layers));
    server_ = std::make_unique<http::Server>(
        [this](http::Request& req) {
          auto res = api_->handle(req);
          return res ? std::move(*res) : http::Response(404);
        },
        http::ServerOptions{.worker_threads = 2});
    ASSERT_TRUE(server_->bind("127.0.0.1", 0).has_value());
    server_->start();
  }
  void TearDown() override {
    server_->stop();
    audit::flush_deferred();
  }
  void exec(const std::string& sql) {
    auto r = db_.pool().execute(sql);
    if (!r) throw std::runtime_error(r.error().text());
  }
  RawResponse send(const std::string& method, const std::string& target, const std::string& user) {
    RawClient c(server_->port());
    std::string creds = user.empty() ? "" : "x-session-id: s-" + user + "\r\n";
    return c.request(method + " " + target + " HTTP/1.1\r\nhost: x\r\n" + creds +
                     "content-length: 0\r\n\r\n");
  }

  testing::AuthDb db_;
  state::AppState state_;
  std::unique_ptr<http::Api> api_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(AuditRoutes, TheListIsForHoldersOfAdminAuditInDefaultOrInTheCompany) {
  struct Case {
    std::string user, target;
    int status;
    std::string answer;
  } cases[] = {
      // Through a group of company default, for any company the caller may use.
      {"holder", "/api/v1/audit", 200, R"("total":1,"page":1,"per_page":50})"},
      // Administrator of A only: the per-company test lets it through for A.
      {"admin_a", "/api/v1/audit?company_id=A&entity_id=R2&per_page=0", 200,
       R"("total":1,"page":1,"per_page":1})"},
      {"client", "/api/v1/audit?company_id=A", 400, R"("error_key":"error.permission_denied")"},
      {"admin_a", "/api/v1/audit?company_id=A&page=x", 400, "Failed to deserialize query string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + " " + c.target);
    RawResponse r = send("GET", c.target, c.user);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
  }
  RawResponse r = send("GET", "/api/v1/audit?company_id=A", "admin_a");
  EXPECT_NE(r.body.find(R"("user_id":"admin_a","username":"admin_a","display_name":"admin_a",)"
                        R"("action":"update","entity_type":"relation","entity_id":"R2",)"
                        R"("details":"naam; \"nieuw\""})"),
            std::string::npos)
      << r.body;
}

TEST_F(AuditRoutes, TheExportIsAFileAndLimitedPerCaller) {
  RawResponse refused = send("GET", "/api/v1/audit/export?company_id=A", "client");
  EXPECT_EQ(refused.status, 400);  // not counted: the guard refused first
  RawResponse file = send("GET", "/api/v1/audit/export?company_id=A&format=pdf", "admin_a");
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.get("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(file.get("content-disposition"), "attachment; filename=\"audit_log.csv\"");
  EXPECT_EQ(file.body.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(file.body.find(";admin_a;admin_a;admin_a;update;relation;R1;\"naam; \"\"nieuw\"\"\"\n"),
            std::string::npos)
      << file.body;
  for (int i = 2; i <= 20; ++i)
    ASSERT_EQ(send("GET", "/api/v1/audit/export?company_id=A", "admin_a").status, 200) << i;
  RawResponse limited = send("GET", "/api/v1/audit/export?company_id=A", "admin_a");
  EXPECT_EQ(limited.status, 429);
  EXPECT_NE(limited.body.find("error.export.rate_limited"), std::string::npos) << limited.body;
  // Another caller has an allowance of its own.
  EXPECT_EQ(send("GET", "/api/v1/audit/export", "holder").status, 200);
}

TEST_F(AuditRoutes, VerificationNeedsTheKeyInDefaultAndIgnoresTheCompany) {
  const std::string intact =
      R"({"ok":true,"chained_rows":3,"legacy_rows":0,"first_broken_id":null})";
  EXPECT_EQ(send("GET", "/api/v1/audit/verify", "holder").body, intact);
  EXPECT_EQ(send("GET", "/api/v1/audit/verify?company_id=A", "admin_default").body, intact);
  // Administrator of A only, or no session: refused, whatever company is asked for.
  RawResponse admin_a = send("GET", "/api/v1/audit/verify?company_id=A", "admin_a");
  EXPECT_EQ(admin_a.status, 403);
  EXPECT_NE(admin_a.body.find("error.access_denied.admin_only"), std::string::npos);
  EXPECT_EQ(send("GET", "/api/v1/audit/verify", "").status, 401);

  exec("DROP TRIGGER trg_audit_log_no_update");
  exec("UPDATE audit_log SET details = 'anders' WHERE entity_id = 'R2'");
  const std::string broken_id = std::to_string(testing::count(
      db_.pool(), "SELECT id FROM audit_log WHERE entity_id = 'R2'"));
  EXPECT_EQ(send("GET", "/api/v1/audit/verify", "holder").body,
            R"({"ok":false,"chained_rows":1,"legacy_rows":0,"first_broken_id":)" + broken_id +
                "}");
}

TEST_F(AuditRoutes, TheRecapKeepsOneMarkPerUserAndCompany) {
  EXPECT_EQ(send("GET", "/api/v1/recap?company_id=A", "member_with").body,
            R"({"first_visit":true,"items":[]})");
  RawResponse again = send("GET", "/api/v1/recap?company_id=A", "member_with");
  EXPECT_EQ(again.status, 200);
  EXPECT_NE(again.body.find(R"({"first_visit":false,"since":")"), std::string::npos)
      << again.body;
  EXPECT_EQ(send("GET", "/api/v1/recap/changes?company_id=A", "member_with").body,
            R"({"items":[]})");
  EXPECT_EQ(send("POST", "/api/v1/recap/seen?company_id=A", "member_with").body,
            R"({"status":"seen"})");
  EXPECT_EQ(testing::count(db_.pool(), "SELECT COUNT(*) FROM user_recap_state WHERE user_id = "
                                       "'member_with' AND company_id = 'A'"),
            1);
  // A company the caller may not use.
  RawResponse other = send("GET", "/api/v1/recap?company_id=B", "member_with");
  EXPECT_EQ(other.status, 403);
}

}  // namespace
}  // namespace korvanta
