/*
 * Tests how a caller is identified from headers, kept caller and peer address, and two helpers of
 * the authentication middleware: reading company ids from a query and recognising public paths.
 * Requests are built by with and passed straight to the functions, so no middleware has run on
 * them. Tests that need a verified identity supply it themselves, as a Caller object or as the
 * caller header.
 */
#include "routes/identity.h"

#include <gtest/gtest.h>

#include "http/client_address.h"
#include "http/request.h"
#include "permissions/caller.h"
#include "routes/auth_middleware.h"
#include "state/app_state.h"

namespace korvanta::routes {
namespace {

// The default peer is loopback, which the default proxies trust, so forwarded headers are taken
// into account unless a test gives another peer.
http::Request with(std::vector<http::Header> headers, std::string peer = "127.0.0.1") {
  http::Request r("GET", "/api/v1/x", std::move(headers));
  r.set_peer(std::move(peer), 40000);
  return r;
}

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
  // An empty token and no token are different outcomes: "Bearer " and an empty x-session-id both
  // give "", and only a request with neither header gives nullopt. A lower-case "bearer", another
  // scheme or non-ASCII bytes fall back to the session id.
  for (auto& c : cases) EXPECT_EQ(session_token(with(c.headers)), c.token);
}

TEST(ClientIp, TheClientAddressBehindTheStatesProxiesAsText) {
  state::AppState state;
  // This reference keeps pointing at the loopback-only default after the state gets its own
  // proxies, so the later check must call trusted_proxies again.
  const auto& trusted = trusted_proxies(state);  // none named: loopback only
  EXPECT_EQ(client_ip(with({{"x-forwarded-for", "203.0.113.7, 10.0.0.1"}}), trusted), "10.0.0.1");
  state.trusted_proxies = std::make_shared<const http::TrustedProxies>(
      *http::TrustedProxies::parse("10.0.0.0/8"));
  EXPECT_EQ(client_ip(with({{"x-forwarded-for", "203.0.113.7, 10.0.0.1"}}),
                      trusted_proxies(state)),
            "203.0.113.7");
  EXPECT_EQ(client_ip(with({}, ""), trusted), "unknown");
}

TEST(OwnSessionUser, OnlyTheSessionTheMiddlewareVerifiedForThisRequest) {
  // kind keeps its default, which has to be Session for the first row to yield "u1".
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
    // Folds both outcomes into one string, so a row can expect either a user id or the error's
    // text.
    EXPECT_EQ(user ? *user : user.error().text(), c.outcome);
  }
}

TEST(RateLimitSubject, CountsTheVerifiedCallerNotTheHeaders) {
  // Neither header has been verified, so they must not give the request a count of its own.
  EXPECT_EQ(rate_limit_subject(with({{"x-session-id", "s1"}, {"authorization", "Bearer k"}})),
            "anon");
  EXPECT_EQ(rate_limit_subject(with({{"x-session-id", "s9"}, {std::string(kCallerHeader), "sess:u1"}})),
            "sess:u1");
}

TEST(QueryCompanies, RawValuesInOrder) {
  using routes::collect_query_company_ids;
  // Values are not percent-decoded, and an empty value is kept as an entry.
  EXPECT_EQ(collect_query_company_ids("company_id=A&x=1&company_id=a%20b&company_id="),
            (std::vector<std::string>{"A", "a%20b", ""}));
  // The name must match as a whole and be followed by '='.
  EXPECT_TRUE(collect_query_company_ids("xcompany_id=A&company_idx=B&company_id").empty());
  EXPECT_TRUE(collect_query_company_ids("").empty());
}

TEST(PublicPaths, ExactOrWholeSegmentsBelowTheSignOnEntries) {
  using routes::is_public_path;
  EXPECT_TRUE(is_public_path("/api/v1/auth/login"));
  // Sign-on entries also cover paths below them, but only at a slash: "login/azure" passes and
  // "loginx" does not. The plain login path allows not even a trailing slash.
  EXPECT_TRUE(is_public_path("/api/v1/oauth/login/azure"));
  EXPECT_TRUE(is_public_path("/api/v1/oauth/callback"));
  EXPECT_FALSE(is_public_path("/api/v1/auth/login/"));
  EXPECT_FALSE(is_public_path("/api/v1/auth/loginx"));
  EXPECT_FALSE(is_public_path("/api/v1/oauth/loginx"));
  EXPECT_FALSE(is_public_path("/api/v1/oauth/providers/x"));
  EXPECT_FALSE(is_public_path("/api/v1/auth/me"));
}

}  // namespace
}  // namespace korvanta::routes
