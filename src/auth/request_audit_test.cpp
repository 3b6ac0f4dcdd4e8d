/*
 * Feeds derive_request_audit plain strings and compares the whole row it returns, so no router,
 * session or database takes part. The cases cover a missing company, a missing fourth path
 * segment, an empty query that still leaves its "?", and redaction whatever the case of the key.
 */
#include <gtest/gtest.h>

#include "auth/request_audit.h"

namespace korvanta::auth {
namespace {

TEST(RequestAuditRow, ModuleActionCompanyAndDetails) {
  struct Case {
    const char *method, *path, *query, *company, *type, *id, *details;
  } cases[] = {
      {"POST", "/api/v1/journals/book", "company_id=A&x=1", "A", "journals", "book",
       "POST /api/v1/journals/book?company_id=A&x=1"},
      {"PUT", "/api/v1/journals", "", "default", "journals", "-", "PUT /api/v1/journals?"},
      {"DELETE", "/api/v1/bank/match-rules/7", "", "default", "bank", "match-rules",
       "DELETE /api/v1/bank/match-rules/7?"},
      {"POST", "/api/v1/x/y", "token=abc&company_id=B&apiKey=k&Password=p&code", "B", "x", "y",
       "POST /api/v1/x/y?token=***&company_id=B&apiKey=***&Password=***&code"},
  };
  for (auto& c : cases) {
    auto row = derive_request_audit(c.method, c.path, c.query);
    EXPECT_EQ(row.company_id, c.company);
    EXPECT_EQ(row.action, c.method);
    EXPECT_EQ(row.entity_type, c.type);
    EXPECT_EQ(row.entity_id, c.id);
    EXPECT_EQ(row.details, c.details);
  }
  // The query has 18 + 200 = 218 characters; 120 stay, 102 of them x. Method and path don't count
  // towards the cut.
  std::string long_query = "company_id=A&note=" + std::string(200, 'x');
  auto row = derive_request_audit("POST", "/api/v1/a/b", long_query);
  EXPECT_EQ(row.details, "POST /api/v1/a/b?" + long_query.substr(0, 120));
}

}  // namespace
}  // namespace korvanta::auth
