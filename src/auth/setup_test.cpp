#include "auth/setup.h"

#include <gtest/gtest.h>

#include "auth/local_request.h"
#include "testing/auth_db.h"
#include "http/client_address.h"
#include "http/request.h"

namespace korvanta::auth {
namespace {

http::Request request(const std::string& peer, std::vector<http::Header> headers) {
  http::Request r("GET", "/api/v1/auth/needs-setup", std::move(headers));
  r.set_peer(peer, 40000);
  return r;
}

TEST(LocalRequest, LoopbackPeerClientAndHost) {
  struct Case {
    std::string peer;
    std::vector<http::Header> headers;
    bool local;
  };
  const Case cases[] = {
      {"127.0.0.1", {{"Host", "localhost:8080"}}, true},
      {"127.0.0.2", {{"host", "127.0.0.1:8080"}}, true},
      {"::1", {{"host", "[::1]:8080"}}, true},
      {"127.0.0.1", {{"host", "LOCALHOST"}}, true},
      {"127.0.0.1", {{"host", "evil.example:8080"}}, false},    // a rebound name
      {"127.0.0.1", {{"host", "127.0.0.1.evil.example"}}, false},
      {"127.0.0.1", {{"host", "localhost.evil.example"}}, false},
      {"127.0.0.1", {{"host", "localhost:80x"}}, false},
      {"127.0.0.1", {}, false},
      {"198.51.100.4", {{"host", "localhost:8080"}}, false},   // another machine
      {"127.0.0.1", {{"host", "localhost"}, {"x-forwarded-for", "203.0.113.7"}}, false},  // proxied
      // A proxy on this machine that appends its peer: the remote client's own 127.0.0.1 is
      // left of the address the proxy saw, and that one is not local.
      {"127.0.0.1", {{"host", "localhost"}, {"x-forwarded-for", "127.0.0.1, 203.0.113.7"}}, false},
      {"127.0.0.1", {{"host", "localhost"}, {"x-real-ip", "203.0.113.7"}}, false},
      // A proxy on this machine that passes the client's header on unchanged: whatever the
      // header says, a forwarded request is not this machine's own.
      {"127.0.0.1", {{"host", "localhost"}, {"x-forwarded-for", "127.0.0.1"}}, false},
      {"127.0.0.1", {{"host", "localhost"}, {"x-forwarded-for", "junk"}}, false},
      {"127.0.0.1", {{"host", "localhost"}, {"x-real-ip", "127.0.0.1"}}, false},
      {"127.0.0.1", {{"host", "localhost"}, {"forwarded", "for=127.0.0.1"}}, false},
      // A trusted proxy elsewhere is never this machine, whatever it forwards.
      {"10.0.0.5", {{"host", "localhost"}, {"x-forwarded-for", "127.0.0.1"}}, false},
  };
  const auto trusted = *http::TrustedProxies::parse("10.0.0.0/8");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer + " " + (c.headers.empty() ? "" : c.headers.back().value));
    EXPECT_EQ(is_local_request(request(c.peer, c.headers), trusted), c.local);
  }
}

class SetupTest : public ::testing::Test {
 protected:
  std::string err(const core::Status& s) { return s ? "ok" : s.error().text(); }
  template <class T>
  std::string err(const core::Result<T>& r) {
    return r ? "ok" : r.error().text();
  }
  testing::AuthDb db_;
  db::Pool pool_ = db_.pool();  // the services take the pool they may lend out
};

TEST_F(SetupTest, FirstAdministratorOnlyFromALocalRequest) {
  EXPECT_FALSE(needs_setup(pool_, false)->needs_setup);
  EXPECT_TRUE(needs_setup(pool_, true)->needs_setup);
  EXPECT_EQ(err(setup(pool_, false, {"root", "secret1", {}})),
            "Validation error: error.auth.setup_already_done");
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM users"), 0);

  EXPECT_EQ(err(setup(pool_, true, {" \t", "secret1", {}})),
            "Validation error: error.auth.username_required");
  EXPECT_EQ(err(setup(pool_, true, {"root", "12345", {}})),
            "Validation error: error.auth.password_too_short");
  auto ok = setup(pool_, true, {"\xc2\xa0 root ", "12345 ", std::string("  ")});
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ(ok->username, "root");
  EXPECT_EQ(db_.text("SELECT display_name FROM users WHERE username = 'root'"), "root");
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = "
                      "ug.company_id AND g.id = ug.group_id JOIN users u ON u.id = ug.user_id "
                      "WHERE u.username = 'root' AND g.company_id = 'default' AND g.name = "
                      "'Admin' AND g.is_system = 1"),
            1);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM user_companies WHERE company_id = 'default'"), 1);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_FALSE(needs_setup(pool_, true)->needs_setup);
  EXPECT_EQ(err(setup(pool_, true, {"", "", {}})),
            "Validation error: error.auth.setup_already_done");
}

TEST_F(SetupTest, AutoLogin) {
  SignInLimiter& lim = db_.limiter();
  EXPECT_EQ(mode(true, true).mode, "single_user");
  EXPECT_EQ(mode(true, false).mode, "multi_user");
  EXPECT_EQ(err(auto_login(pool_, lim, true, true, "127.0.0.1")),
            "Authentication failed: error.auth.no_admin_user");

  const auto first = db_.add_user("first", "password1", {"Admin"});
  const auto second = db_.add_user("second", "password2", {"Admin"});
  db_.exec("UPDATE users SET created_at = '2020-01-01 00:00:00' WHERE id = ?1", {first});
  db_.exec("UPDATE users SET failed_login_attempts = 5, locked_until = '2999-01-01T00:00:00+00:00' "
           "WHERE id = ?1", {first});
  for (int i = 0; i < 5; ++i) {
    lim.addresses.record("127.0.0.1");
    lim.accounts.record("user:" + first);
  }

  EXPECT_EQ(err(auto_login(pool_, lim, false, true, "127.0.0.1")),
            "Authentication failed: error.auth.single_user_disabled");
  EXPECT_EQ(err(auto_login(pool_, lim, true, false, "127.0.0.1")),
            "Authentication failed: error.auth.single_user_disabled");
  auto ok = auto_login(pool_, lim, true, true, "127.0.0.1");
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ(ok->user.id, first);
  EXPECT_TRUE(ok->user.companies.empty());
  EXPECT_FALSE(lim.addresses.is_limited("127.0.0.1"));
  EXPECT_FALSE(lim.accounts.is_limited("user:" + first));  // the account's count, by its id
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {first}), 0);
  EXPECT_EQ(db_.count("SELECT verified FROM sessions WHERE id = ?1", {ok->session_id}), 1);

  db_.exec("UPDATE users SET totp_enabled = 1 WHERE id = ?1", {first});
  EXPECT_EQ(err(auto_login(pool_, lim, true, true, "127.0.0.1")),
            "Authentication failed: error.auth.single_user_totp_blocked");
  db_.exec("UPDATE users SET totp_enabled = 'x' WHERE id = ?1", {first});
  EXPECT_TRUE(auto_login(pool_, lim, true, true, "127.0.0.1")
                  .error()
                  .is<core::DomainError::Storage>());
  db_.exec("UPDATE users SET active = 0 WHERE id = ?1", {first});
  EXPECT_EQ(auto_login(pool_, lim, true, true, "127.0.0.1")->user.id, second);
}

}  // namespace
}  // namespace korvanta::auth
