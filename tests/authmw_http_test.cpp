// The authentication and request-audit middlewares over real HTTP: bare refusals, the server's
// own key-company header, read-only users and the audit rows. Permission keys are the route
// wrapper's (authmw_routes_test.cpp).
#include <gtest/gtest.h>

#include "audit/audit_log.h"
#include "routes/identity.h"
#include "routes/auth_middleware.h"
#include "app/testing/role_users_db.h"
#include "http/http.h"
#include "testing/http_client.h"
#include "app/testing/server.h"

namespace korvanta {
namespace {

using testing::RawClient;
using testing::RawResponse;

// Distinct from the other keys in its first eight characters, k3y-pref, which the prefix test
// expects to find stored after the key's first use.
const std::string kKey = "k3y-prefix-0123456789-abcdef";

// Drives a live server through raw requests. GoogleTest builds a new fixture for each test, so
// sessions, renamed tables and audit rows of one test don't reach the next.
class AuthHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The one key made without the trailing argument. The prefix test counts exactly one row with
    // a null key_prefix and expects key-a's first use to fill it.
    db_.api_key("key-a", kKey, "member_with", "A");
    db_.api_key("key-ro", "readonly-key-0123456789", "member_without", "A", true);
    db_.api_key("key-admin", "admin-key-0123456789", "admin_default", "default", true);
    db_.api_key("key-revoked", "revoked-key-0123456789", "member_with", "A", true);
    // The row stays in the table with active set to 0, so the 401 for this key shows that the flag
    // is honoured, not that the key is unknown.
    ASSERT_TRUE(db_.pool().execute("UPDATE api_keys SET active = 0 WHERE id = 'key-revoked'"));

    http::Router r;
    // Echoes what the handler was handed by the middleware.
    auto echo = [](http::Request& req) {
      // The body is the key's company, a bar and the caller, with a dash for a header that is
      // absent. Key key-a gives A|api:key-a, a session of member_with gives -|sess:member_with.
      return http::Response::text(
          200, std::string(req.header(routes::kKeyCompanyHeader).value_or("-")) + "|" +
                   std::string(req.header(routes::kCallerHeader).value_or("-")));
    };
    r.get("/api/v1/journals/echo", echo);
    r.post("/api/v1/journals/book", echo);
    // Passes the middlewares and then fails in the handler, which gives the audit test a change
    // that was allowed but did not succeed.
    r.post("/api/v1/journals/refuse", [](http::Request&) { return http::Response(400); });
    r.post("/api/v1/auth/login", echo);
    r.put("/api/v1/auth/change-own-password", echo);
    r.get("/api/v1/companies", echo);
    r.post("/api/v1/audit/x", echo);
    server_ = testing::start_api_server(db_.state(), std::move(r), 4);
  }
  void TearDown() override { testing::stop_api_server(*server_); }

  // Opens a new connection for each request. The headers are pasted in as they are, so each must
  // end in CRLF; that also lets a case send an empty Bearer value or a forged internal header.
  RawResponse send(const std::string& method, const std::string& target,
                   const std::string& headers = "") {
    RawClient c(server_->port());
    return c.request(method + " " + target + " HTTP/1.1\r\nhost: x\r\n" + headers +
                     "content-length: 0\r\n\r\n");
  }
  // Relies on the test database holding a session named s- plus the user's name.
  static std::string sess(const std::string& user) { return "x-session-id: s-" + user + "\r\n"; }
  static std::string bearer(const std::string& key) {
    return "authorization: Bearer " + key + "\r\n";
  }
  // Audit rows are written deferred, so they are flushed before counting; otherwise a row still
  // waiting would be missed. The default condition 1 is true for each row and counts the whole
  // table.
  std::int64_t audit_rows(const std::string& where = "1") {
    audit::flush_deferred();
    return testing::count(db_.pool(), "SELECT COUNT(*) FROM audit_log WHERE " + where);
  }

  // Declared before server_ because members are destroyed in reverse order: the server goes first,
  // then the database whose state it was started with.
  testing::RoleUsersDb db_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(AuthHttp, RefusalsAreBareStatusesWithTheApiHeaders) {
  // The id is used as given, so the cases send it without the s- of sess(). This session has an
  // hour left, so its 401 comes from the final 0 and not from its age.
  db_.session("pending", "admin_default", std::chrono::hours(1), 0);
  db_.session("expired", "admin_default", -std::chrono::seconds(1));
  // The pairs matter more than the single rows. Repeating company A counts as one company, while A
  // beside B does not. An empty company_id is refused to member_with just as a missing one is.
  // Company B is refused on the journals but passes on /companies for the same session, and
  // admin_default reaches B where admin_a does not.
  struct Case {
    std::string method, target, headers;
    int status;
  } cases[] = {
      {"GET", "/api/v1/journals/echo", "", 401},
      {"GET", "/api/v1/journals/echo", "authorization: Bearer \r\n", 401},
      {"GET", "/api/v1/journals/echo", "authorization: bearer x\r\n", 401},
      {"GET", "/api/v1/journals/echo", "x-session-id: pending\r\n", 401},
      {"GET", "/api/v1/journals/echo", "x-session-id: expired\r\n", 401},
      {"GET", "/api/v1/journals/echo", "x-session-id: unknown\r\n", 401},
      {"GET", "/api/v1/journals/echo?company_id=A", bearer("wrong-key-0123456789"), 401},
      {"GET", "/api/v1/journals/echo?company_id=A", bearer("revoked-key-0123456789"), 401},
      // Two different companies: refused before credentials are looked at.
      {"GET", "/api/v1/journals/echo?company_id=A&company_id=B", "", 403},
      {"GET", "/api/v1/journals/echo?company_id=A&company_id=A", sess("member_with"), 200},
      {"GET", "/api/v1/journals/echo?company_id=B", sess("member_with"), 403},
      {"GET", "/api/v1/journals/echo?company_id=", sess("member_with"), 403},
      {"GET", "/api/v1/journals/echo", sess("member_with"), 403},
      {"GET", "/api/v1/journals/echo", sess("nobody"), 200},
      {"GET", "/api/v1/companies?company_id=B", sess("member_with"), 200},
      {"GET", "/api/v1/journals/echo?company_id=B", sess("admin_default"), 200},
      {"GET", "/api/v1/journals/echo?company_id=A", sess("admin_a"), 200},
      {"GET", "/api/v1/journals/echo?company_id=B", sess("admin_a"), 403},
      // API keys reach their own company only; no company_id means default.
      {"GET", "/api/v1/journals/echo", bearer(kKey), 403},
      {"GET", "/api/v1/journals/echo?company_id=B", bearer(kKey), 403},
      // The key of an administrator of default gets no administrator's pass: default only.
      {"GET", "/api/v1/journals/echo", bearer("admin-key-0123456789"), 200},
      {"GET", "/api/v1/journals/echo?company_id=A", bearer("admin-key-0123456789"), 403},
      // Read-only users: sessions may still use their own account routes, keys may not.
      {"POST", "/api/v1/journals/book?company_id=A", sess("member_without"), 403},
      {"PUT", "/api/v1/auth/change-own-password?company_id=A", sess("member_without"), 200},
      {"GET", "/api/v1/journals/echo?company_id=A", sess("member_without"), 200},
      {"PUT", "/api/v1/auth/change-own-password?company_id=A", bearer("readonly-key-0123456789"),
       403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.headers);
    RawResponse r = send(c.method, c.target, c.headers);
    EXPECT_EQ(r.status, c.status);
    // Checked for the 200 answers as well as the refusals, so a refusal may not skip the step that
    // adds these headers.
    EXPECT_EQ(r.get("x-frame-options"), "DENY");
    EXPECT_EQ(r.get("permissions-policy"), "camera=(), microphone=(), geolocation=()");
    if (c.status != 200) {
      EXPECT_EQ(r.body, "");
      EXPECT_FALSE(r.has("content-type"));
    }
  }
}

TEST_F(AuthHttp, KeyCompanyHeaderComesFromTheServerOnly) {
  // Spoofed on a public path: removed.
  EXPECT_EQ(send("POST", "/api/v1/auth/login", "x-korvanta-key-company: A\r\n").body, "-|-");
  // Spoofed beside a session: removed; the verified caller is handed on.
  EXPECT_EQ(send("GET", "/api/v1/journals/echo?company_id=A",
                 sess("member_with") + "x-korvanta-key-company: A\r\nx-korvanta-caller: api:x\r\n")
                .body,
            "-|sess:member_with");
  // Must run before the first request with kKey, since that request fills the missing prefix.
  EXPECT_EQ(testing::count(db_.pool(), "SELECT COUNT(*) FROM api_keys WHERE key_prefix IS NULL"), 1);
  RawResponse r = send("GET", "/api/v1/journals/echo?company_id=A", bearer(kKey));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "A|api:key-a");
  // The first use fills the prefix of a key made before prefixes existed.
  EXPECT_EQ(testing::count(db_.pool(),
                           "SELECT COUNT(*) FROM api_keys WHERE id = 'key-a' AND key_prefix = ?1",
                           {kKey.substr(0, 8)}),
            1);
  // The second use finds the key with its prefix stored, so filling it must not have made the key
  // unusable.
  EXPECT_EQ(send("GET", "/api/v1/journals/echo?company_id=A", bearer(kKey)).status, 200);
}

TEST_F(AuthHttp, FailedReadsAnswer500) {
  // Renaming makes the statements that name the table fail while its rows survive for the rename
  // back. A failed read must give 500, not the 403 of a user who has no access.
  ASSERT_TRUE(db_.pool().execute("ALTER TABLE user_companies RENAME TO user_companies_away"));
  EXPECT_EQ(send("GET", "/api/v1/journals/echo?company_id=A", sess("member_with")).status, 500);
  ASSERT_TRUE(db_.pool().execute("ALTER TABLE user_companies_away RENAME TO user_companies"));
  // user_companies has to be back by now, or the 500 below could come from the company check again
  // and say nothing about the read-only test.
  ASSERT_TRUE(db_.pool().execute("ALTER TABLE user_groups RENAME TO user_groups_away"));
  // The read-only test cannot be read: the change is refused, never let through.
  EXPECT_EQ(send("POST", "/api/v1/journals/book?company_id=A", sess("member_with")).status, 500);
  ASSERT_TRUE(db_.pool().execute("ALTER TABLE user_groups_away RENAME TO user_groups"));
}

TEST_F(AuthHttp, SuccessfulChangesLeaveOneAuditRowEach) {
  ASSERT_EQ(send("POST", "/api/v1/journals/book?company_id=A&token=t0p&x=1", sess("member_with"))
                .status,
            200);
  // The path supplies the entity: journals is the type and book the id. In the details the token's
  // value is masked, while company_id and x keep theirs.
  EXPECT_EQ(audit_rows("company_id = 'A' AND action = 'POST' AND entity_type = 'journals' AND "
                       "entity_id = 'book' AND user_id = 'member_with' AND details = "
                       "'POST /api/v1/journals/book?company_id=A&token=***&x=1'"),
            1);
  ASSERT_EQ(send("POST", "/api/v1/journals/book?company_id=A", bearer(kKey)).status, 200);
  // A change made with a key is recorded under this fixed name, not under key-a.
  EXPECT_EQ(audit_rows("user_id = 'api-or-anon'"), 1);
  // No row for refusals, reads, account routes and the audit module itself.
  send("POST", "/api/v1/journals/refuse?company_id=A", sess("member_with"));
  send("POST", "/api/v1/journals/book?company_id=B", sess("member_with"));
  send("GET", "/api/v1/journals/echo?company_id=A", sess("member_with"));
  send("PUT", "/api/v1/auth/change-own-password", sess("nobody"));
  send("POST", "/api/v1/audit/x", sess("nobody"));
  // Sent without credentials or a company; it must add no row either.
  send("OPTIONS", "/api/v1/journals/book");
  // Still the two rows of the successful bookings above, so none of the six requests in between
  // added one.
  EXPECT_EQ(audit_rows(), 2);
}

// Each audit row carries the hash of the row before it. Two writers that read the same last row
// would both link to it and fork the chain, which the walk below would show as a prev_hash
// mismatch.
TEST_F(AuthHttp, ConcurrentChangesKeepTheChainUnbroken) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([this] {
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(send("POST", "/api/v1/journals/book?company_id=A", sess("member_with")).status,
                  200);
    });
  for (auto& th : threads) th.join();
  // Six threads with five bookings each make 30 rows. The threads are joined first, so no request
  // is still under way when they are counted.
  EXPECT_EQ(audit_rows(), 30);
  // The first eight columns stand in the order in which compute_row_hash takes them, with the
  // stored hash last at index 8. Reordering the list would break the recomputation below.
  auto rows = db_.pool().fetch_all(
      "SELECT prev_hash, company_id, user_id, action, entity_type, entity_id, details, timestamp, "
      "row_hash FROM audit_log ORDER BY id");
  ASSERT_TRUE(rows);
  // Starts empty, which is what the first row must hold as its prev_hash.
  std::string prev;
  for (const auto& r : *rows) {
    auto t = [&](std::size_t i) { return *r.text(i); };
    EXPECT_EQ(t(0), prev);
    EXPECT_EQ(t(8), audit::compute_row_hash(t(0), t(1), t(2), t(3), t(4), t(5), t(6), t(7)));
    prev = t(8);
  }
}

}  // namespace
}  // namespace korvanta
