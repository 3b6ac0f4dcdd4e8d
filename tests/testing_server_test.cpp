/*
 * Checks that the callers a TestServer hands out get through its authentication, and only where
 * they should. The echo handler answers nothing but 200, so a 401 or 403 shows the request was
 * turned away before reaching it.
 */
#include "app/testing/server.h"

#include <gtest/gtest.h>

#include "routes/identity.h"
#include "http/request.h"
#include "http/response.h"

namespace korvanta::testing {
namespace {

// Answers what the authentication middleware handed on, and the body it received.
http::Response echo(http::Request& req) {
  // An absent header prints as "-", which keeps both fields in place around the "|".
  return http::Response::text(200, std::string(req.header(routes::kKeyCompanyHeader).value_or("-")) +
                                       "|" +
                                       std::string(req.header(routes::kCallerHeader).value_or("-")));
}

TestServer::Options echo_routes() {
  return {.routes = [](const state::AppState&) {
    http::Router r;
    r.get("/api/v1/journals/echo", echo);
    r.post("/api/v1/ledger/accounts", echo);
    return r;
  }};
}

// The login helpers give callers the real middleware accepts, for their own company only, and
// group rights count as stored.
TEST(TestServer, SessionsAndKeysOfCreatedUsersPassTheRealAuthentication) {
  TestServer server(echo_routes());
  server.add_company("A", "Acme BV");
  server.add_company("B", "Other BV");
  const std::string bookkeeper = server.add_user("bk", "A", "Boekhouder");
  const std::string reader = server.add_user("ro", "A", "Readonly");
  const Caller bk = server.login(bookkeeper);
  const Caller ro = server.login(reader);
  const Caller key = server.api_key(bookkeeper, "A");

  EXPECT_EQ(server.get("/api/v1/journals/echo?company_id=A").status, 401);
  auto by_session = server.get("/api/v1/journals/echo?company_id=A", bk);
  EXPECT_EQ(by_session.status, 200);
  // A session sets no key company header, hence the leading "-"; the caller is "sess:" plus the
  // user id.
  EXPECT_EQ(by_session.body, "-|sess:" + bookkeeper);
  EXPECT_EQ(server.get("/api/v1/journals/echo?company_id=B", bk).status, 403);

  auto by_key = server.get("/api/v1/journals/echo?company_id=A", key);
  EXPECT_EQ(by_key.status, 200);
  // A key carries its own company, A, in the first field; what follows "api:" is left open.
  EXPECT_TRUE(by_key.body.starts_with("A|api:")) << by_key.body;
  EXPECT_EQ(server.get("/api/v1/journals/echo?company_id=B", key).status, 403);

  EXPECT_EQ(server.post("/api/v1/ledger/accounts?company_id=A", "{}", bk).status, 200);
  // Differs from the request above only in its caller, so the refusal comes from the Readonly
  // group's rights.
  EXPECT_EQ(server.post("/api/v1/ledger/accounts?company_id=A", "{}", ro).status, 403);
  // One row for each of the two logins; the API key adds none.
  EXPECT_EQ(count(server.pool(), "SELECT COUNT(*) FROM sessions"), 2);

  EXPECT_THROW(server.add_user("x", "A", "No such group"), std::runtime_error);
}

}  // namespace
}  // namespace korvanta::testing
