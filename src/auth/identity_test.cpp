/*
 * Pins how a request is read before any handler sees it: its token, its client address, its
 * verified caller, its companies and its audit row. Most tests run a table of cases through one
 * function. The order of precedence between headers is the main thing they hold fast, so a changed
 * expectation here means a changed rule for who a request counts as.
 */
#include "auth/identity.h"

#include <gtest/gtest.h>

#include "auth/middleware.h"
#include "http/request.h"
#include "permissions/caller.h"

namespace korvanta::auth {
namespace {

// The peer defaults to loopback, so forwarded headers count unless a case names another peer.
http::Request with(std::vector<http::Header> headers, std::string peer = "127.0.0.1") {
  http::Request r("GET", "/api/v1/x", std::move(headers));
  r.set_peer(std::move(peer), 40000);
  return r;
}

// "Bearer " with nothing after it still wins and gives an empty token, while a lower-case
// "bearer", another scheme or a non-ASCII value falls back to the session id. An empty session id
// gives an empty token, not none.
TEST(SessionToken, BearerWinsOverSessionIdAndNeedsTheExactPrefix) {
  struct Case {
    std::vector<http::Header> headers;
    std::optional<std::string> token;
  } cases[] = {
      {{{"authorization", "Bearer abc"}, {"x-session-id", "s1"}}, "abc"},
      {{{"authorization", "Bearer "}, {"x-session-id", "s1"}}, ""},
      {{{"authorization", "bearer abc"}, {"x-session-id", "s1"}}, "s1"},
      {{{"authorization", "Basic dXNlcg=="}, {"x-session-id", "s1"}}, "s1"},
      {{{"authorization", "Bearer \xc3\xa9"}, {"x-session-id", "s1"}}, "s1"},
      {{{"x-session-id", ""}}, ""},
      {{}, std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(session_token(with(c.headers)), c.token);
}

// The first forwarded entry is taken and trimmed. When it is empty, x-real-ip is next, then the
// peer, and "unknown" when there is no peer either.
TEST(ClientIp, ForwardedAddressesCountOnlyBehindALoopbackProxy) {
  struct Case {
    std::vector<http::Header> headers;
    std::string peer, ip;
  } cases[] = {
      {{{"x-forwarded-for", " 203.0.113.7, 10.0.0.1"}}, "127.0.0.1", "203.0.113.7"},
      {{{"x-forwarded-for", ",10.0.0.1"}, {"x-real-ip", "\t198.51.100.2 "}}, "::1", "198.51.100.2"},
      {{{"x-forwarded-for", ","}}, "127.0.0.1", "127.0.0.1"},
      // A remote peer cannot choose the address it is counted under.
      {{{"x-forwarded-for", "203.0.113.7"}, {"x-real-ip", "1.2.3.4"}}, "192.0.2.9", "192.0.2.9"},
      {{}, "", "unknown"},
  };
  for (auto& c : cases) EXPECT_EQ(client_ip(with(c.headers, c.peer)), c.ip) << c.peer;
}

// The token in the headers must be the session id the caller was verified with. No token at all is
// "no_session"; a token that does not match is "invalid_session".
TEST(OwnSessionUser, OnlyTheSessionTheMiddlewareVerifiedForThisRequest) {
  auto person = permissions::Caller();
  person.user_id = "u1";
  person.session_id = "s1";
  auto key = permissions::Caller();
  key.kind = permissions::Caller::Kind::ApiKey;
  struct Case {
    const permissions::Caller* caller;
    std::vector<http::Header> headers;
    std::string outcome;
  } cases[] = {
      {&person, {{"x-session-id", "s1"}}, "u1"},
      {&permissions::Caller::nobody(), {}, "Authentication failed: error.auth.no_session"},
      {&permissions::Caller::nobody(), {{"x-session-id", "s1"}},
       "Authentication failed: error.auth.invalid_session"},
      // The bearer token wins over the session id, and a key is no session.
      {&person, {{"x-session-id", "s1"}, {"authorization", "Bearer s2"}},
       "Authentication failed: error.auth.invalid_session"},
      {&key, {{"authorization", "Bearer k"}}, "Authentication failed: error.auth.invalid_session"},
  };
  for (const auto& c : cases) {
    auto user = own_session_user(*c.caller, with(c.headers));
    // Folds user and error into one string, so a single column of the table covers both outcomes.
    EXPECT_EQ(user ? *user : user.error().text(), c.outcome);
  }
}

// Without the caller header the subject is "anon", whatever session id or bearer token was sent,
// so changing those does not open a fresh count.
TEST(RateLimitSubject, CountsTheVerifiedCallerNotTheHeaders) {
  EXPECT_EQ(rate_limit_subject(with({{"x-session-id", "s1"}, {"authorization", "Bearer k"}})),
            "anon");
  EXPECT_EQ(rate_limit_subject(with({{"x-session-id", "s9"}, {std::string(kCallerHeader), "sess:u1"}})),
            "sess:u1");
}

TEST(QueryCompanies, RawValuesInOrder) {
  using api::collect_query_company_ids;
  // Values stay percent-encoded and an empty value is kept, so the caller has to deal with both.
  EXPECT_EQ(collect_query_company_ids("company_id=A&x=1&company_id=a%20b&company_id="),
            (std::vector<std::string>{"A", "a%20b", ""}));
  // The name must match in full, and a bare company_id without "=" yields nothing.
  EXPECT_TRUE(collect_query_company_ids("xcompany_id=A&company_idx=B&company_id").empty());
  EXPECT_TRUE(collect_query_company_ids("").empty());
}

// Sign-on entries also admit a further segment, as in login/azure. A plain entry such as
// auth/login matches exactly, so even a trailing slash makes it non-public.
TEST(PublicPaths, ExactOrWholeSegmentsBelowTheSignOnEntries) {
  using api::is_public_path;
  EXPECT_TRUE(is_public_path("/api/v1/auth/login"));
  EXPECT_TRUE(is_public_path("/api/v1/oauth/login/azure"));
  EXPECT_TRUE(is_public_path("/api/v1/oauth/callback"));
  EXPECT_FALSE(is_public_path("/api/v1/auth/login/"));
  EXPECT_FALSE(is_public_path("/api/v1/auth/loginx"));
  EXPECT_FALSE(is_public_path("/api/v1/oauth/loginx"));
  EXPECT_FALSE(is_public_path("/api/v1/oauth/providers/x"));
  EXPECT_FALSE(is_public_path("/api/v1/auth/me"));
}

// The first segment after /api/v1 is the type and the second the id, or "-" when there is none;
// deeper ones, like the 7 of match-rules/7, show only in the details. Secret values are masked
// whatever the case of their names, and the "?" stays even with an empty query.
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
    auto row = api::derive_request_audit(c.method, c.path, c.query);
    EXPECT_EQ(row.company_id, c.company);
    EXPECT_EQ(row.action, c.method);
    EXPECT_EQ(row.entity_type, c.type);
    EXPECT_EQ(row.entity_id, c.id);
    EXPECT_EQ(row.details, c.details);
  }
  // The query is 218 characters long, 18 before the x's and 200 of them; the details keep the
  // first 120, so 102 x's remain.
  std::string long_query = "company_id=A&note=" + std::string(200, 'x');
  auto row = api::derive_request_audit("POST", "/api/v1/a/b", long_query);
  EXPECT_EQ(row.details, "POST /api/v1/a/b?" + long_query.substr(0, 120));
}

}  // namespace
}  // namespace korvanta::auth
