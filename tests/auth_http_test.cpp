// The sign-in routes over real HTTP, behind the authentication middleware: password and TOTP
// sign-in, the session answer, sign-out, the account lock, the limiter's address keys and the
// local-only first-run setup.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/web_app.h"
#include "audit/audit_log.h"
#include "auth/password_hash.h"
#include "auth/totp.h"
#include "core/date.h"
#include "core/encoding.h"
#include "auth/sign_in_limiter.h"
#include "state/app_state.h"
#include "app/testing/server.h"
#include "testing/temp_dir.h"
#include "testing/write_lock.h"
#include "../bench/free_port.h"
#include "server_process.h"

namespace korvanta {
namespace {

using namespace std::chrono;
using nlohmann::json;

struct Answer {
  int status = 0;
  std::string body;
  json j() const { return json::parse(body); }
};

// One request on its own connection, sent from the given local address (any 127/8 address
// reaches a server on 127.0.0.1).
Answer call(std::uint16_t port, const std::string& method, const std::string& target,
            const std::string& headers = "", const std::string& body = "",
            const std::string& from = "127.0.0.1", const std::string& host = "localhost") {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &src.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) throw std::runtime_error("bind");
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(port);
  dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) throw std::runtime_error("connect");
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string req = method + " " + target + " HTTP/1.1\r\nhost: " + host +
                    "\r\nconnection: close\r\n" + headers +
                    (body.empty() ? "" : "content-type: application/json\r\n") +
                    "content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string in;
  char buf[65536];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  Answer a;
  if (in.size() < 12) throw std::runtime_error("no response");
  a.status = std::stoi(in.substr(9, 3));
  auto end = in.find("\r\n\r\n");
  a.body = end == std::string::npos ? "" : in.substr(end + 4);
  return a;
}

class AuthRoutesHttp : public ::testing::Test {
 protected:
  AuthRoutesHttp() : clock_(core::Instant(seconds(1'800'000'000))) {
    core::set_clock(&clock_);
    server_ = make_server(false);
  }
  static std::unique_ptr<testing::TestServer> make_server(bool single_user) {
    return std::make_unique<testing::TestServer>(
        testing::TestServer::Options{.routes = {}, .single_user = single_user});
  }
  ~AuthRoutesHttp() override {
    server_.reset();
    core::set_clock(nullptr);
  }

  // A user of company default in the system group, with a real password.
  std::string add_user(const std::string& name, const std::string& password,
                       const std::string& group = "Boekhouder") {
    const std::string id = server_->add_user(name, "default", group);
    EXPECT_TRUE(server_->pool().execute("UPDATE users SET password_hash = ?2 WHERE id = ?1",
                                        {id, auth::hash_password(password).value()}));
    return id;
  }
  std::int64_t count(const std::string& sql) {
    audit::flush_deferred();
    return testing::count(server_->pool(), sql);
  }
  Answer post(const std::string& path, const json& body, const std::string& headers = "",
              const std::string& from = "127.0.0.1") {
    return call(server_->port(), "POST", "/api/v1/auth" + path, headers, body.dump(), from);
  }
  Answer get(const std::string& path, const std::string& headers = "") {
    return call(server_->port(), "GET", "/api/v1/auth" + path, headers);
  }
  static std::string sess(const std::string& id) { return "x-session-id: " + id + "\r\n"; }
  std::string code(const std::string& secret) {
    return auth::hotp_code(core::base32_decode(secret).value(),
                           static_cast<std::uint64_t>(auth::totp_step(core::now())));
  }

  // A user with the second factor switched on through the routes; answers the secret. The code
  // that switched it on is spent: sign in with it a step later.
  std::string add_user_with_totp(const std::string& name, const std::string& password) {
    add_user(name, password);
    const std::string s = post("/login", {{"username", name}, {"password", password}}).j()["session_id"];
    const std::string secret = post("/totp/setup", json::object(), sess(s)).j()["secret"];
    EXPECT_EQ(post("/totp/verify", {{"code", code(secret)}}, sess(s)).status, 200);
    return secret;
  }
  // The waiting session of a password sign-in that asks for the second factor.
  std::string pending_session(const std::string& name, const std::string& password) {
    auto a = post("/login", {{"username", name}, {"password", password}});
    EXPECT_EQ(a.j()["status"], "requires_2fa") << a.body;
    return a.j()["session_id"];
  }
  std::size_t limiter_keys() const { return server_->state().login_limiter->key_count(); }
  // A new server whose sign-in limiter keeps at most `address_keys` keys in each address table,
  // so that a flood fills them within a test's time; answers that limiter.
  std::shared_ptr<auth::SignInLimiter> restart_with_small_limiter(std::size_t address_keys) {
    auto limiter = std::make_shared<auth::SignInLimiter>(5, 15, address_keys);
    server_.reset();
    server_ = std::make_unique<testing::TestServer>(testing::TestServer::Options{
        .routes = [limiter](const state::AppState& base) {
          state::AppState s = base;
          s.login_limiter = limiter;
          return app::build_api_router(s);
        }});
    return limiter;
  }

  core::FixedClock clock_;
  std::unique_ptr<testing::TestServer> server_;
};

TEST_F(AuthRoutesHttp, PasswordThenTotpThenMeThenLogout) {
  const auto id = add_user("anna", "correct horse", "Admin");
  auto first = post("/login", {{"username", "anna"}, {"password", "correct horse"}});
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string s1 = first.j()["session_id"];
  EXPECT_EQ(first.j()["user"]["groups"], json::array({"Admin"}));

  auto enrol = post("/totp/setup", json::object(), sess(s1));
  ASSERT_EQ(enrol.status, 200) << enrol.body;
  const std::string secret = enrol.j()["secret"];
  EXPECT_EQ(post("/totp/verify", {{"code", code(secret)}}, sess(s1)).status, 200);
  EXPECT_EQ(post("/logout", json::object(), sess(s1)).status, 200);
  EXPECT_EQ(get("/me", sess(s1)).status, 401);

  clock_.advance(seconds(30));  // the code used to switch the factor on is spent
  auto second = post("/login", {{"username", "anna"}, {"password", "correct horse"}});
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.j()["status"], "requires_2fa");
  const std::string s2 = second.j()["session_id"];
  auto waiting = get("/me", sess(s2));
  EXPECT_EQ(waiting.status, 401);
  EXPECT_EQ(waiting.body, "");  // refused by the middleware, bare

  auto wrong = post("/totp/login", {{"session_id", s2}, {"code", "12345"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.j()["error_key"], "error.auth.invalid_totp");
  auto step = post("/totp/login", {{"session_id", s2}, {"code", code(secret)}});
  ASSERT_EQ(step.status, 200) << step.body;
  EXPECT_EQ(step.j()["user"]["id"], id);
  EXPECT_FALSE(step.j()["user"].contains("locale"));

  auto me = get("/me", sess(s2));
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(me.body, R"({"valid":true,"user_id":")" + id +
                         R"(","username":"anna","display_name":"anna","groups":["Admin"],"locale":"nl-NL"})");
  EXPECT_EQ(get("/check", sess(s2)).status, 200);
  EXPECT_EQ(post("/logout", json::object(), sess(s2)).j(), json({{"status", "ok"}}));
  EXPECT_EQ(get("/me", sess(s2)).status, 401);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action IN ('login', "
                      "'totp_setup_started', 'totp_enabled', 'login_2fa_pending', "
                      "'totp_login_failed', 'login_2fa_verified')"),
            6);
}

TEST_F(AuthRoutesHttp, LockoutAndItsExpiry) {
  add_user("anna", "correct horse");
  auto attempt = [&](const std::string& pw) {
    auto a = post("/login", {{"username", "anna"}, {"password", pw}});
    return std::to_string(a.status) + " " + (a.status == 200 ? "" : a.j()["error_key"].get<std::string>());
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt("wrong"), "401 error.auth.invalid_credentials");
  clock_.advance(minutes(14));
  EXPECT_EQ(attempt("wrong"), "401 error.auth.invalid_credentials");  // the fifth: locked
  EXPECT_EQ(attempt("correct horse"), "429 error.rate_limited");     // the limiter comes first
  clock_.advance(minutes(1) + seconds(1));  // the first four have left the limiter's window
  EXPECT_EQ(attempt("correct horse"), "401 error.auth.rate_limited");
  clock_.advance(minutes(14));  // the lock has run out: the count starts again
  EXPECT_EQ(attempt("wrong"), "401 error.auth.invalid_credentials");
  EXPECT_EQ(count("SELECT failed_login_attempts FROM users"), 1);
  EXPECT_EQ(attempt("correct horse"), "200 ");
}

// A logout that the database cannot store while another writer holds it (a long import) is
// answered as a busy database, never as done: the session stays valid until a logout succeeds.
// A wrong password or code meanwhile waits for no lock: it is answered 401 while the lock still
// stands, and its count and row are stored once it frees, so that four more wrong passwords
// lock the account as five always do.
TEST_F(AuthRoutesHttp, ABusyDatabaseAnswersLogoutWith503AndAWrongPasswordWith401) {
  const std::string id = add_user("anna", "correct horse");
  const testing::Caller anna = server_->login(id);
  const std::string wrong = R"({"username":"anna","password":"wrong"})";
  auto answered = [](const testing::RawResponse& r) {
    return std::to_string(r.status) + " " +
           json::parse(r.body, nullptr, false).value("error_key", "") + " " + r.get("retry-after");
  };
  // A user with the second factor, waiting for the code: a wrong one is counted like a password.
  const std::string bert_secret = add_user_with_totp("bert", "battery staple");
  clock_.advance(seconds(30));
  const std::string bert_session = pending_session("bert", "battery staple");
  std::string wrong_code = code(bert_secret);
  wrong_code[0] = wrong_code[0] == '9' ? '0' : static_cast<char>(wrong_code[0] + 1);
  auto stored_count = [&](const std::string& name) {
    return testing::count(server_->pool(),
                          "SELECT failed_login_attempts FROM users WHERE username = '" + name + "'");
  };
  server_->set_request_wait(seconds(30));
  {
    testing::WriteLockHolder lock(server_->pool().path(), seconds(40));
    EXPECT_EQ(answered(server_->request("POST", "/api/v1/auth/logout", anna, "{}")),
              "503 error.busy 10");
    EXPECT_EQ(server_->get("/api/v1/auth/me", anna).status, 200);
    EXPECT_EQ(answered(server_->request("POST", "/api/v1/auth/login", {}, wrong)),
              "401 error.auth.invalid_credentials ");
    EXPECT_EQ(answered(server_->request(
                  "POST", "/api/v1/auth/totp/login", {},
                  json({{"session_id", bert_session}, {"code", wrong_code}}).dump())),
              "401 error.auth.invalid_totp ");
    EXPECT_EQ(stored_count("anna"), 0);  // the lock still stands
    EXPECT_EQ(stored_count("bert"), 0);
  }
  // Once the lock frees, the counts are stored with their rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND entity_id = '" +
                  id + "' AND details LIKE 'wrong password, ip=%, attempt=1'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'totp_login_failed' AND "
                  "details = 'invalid code'"),
            1);
  EXPECT_EQ(stored_count("anna"), 1);
  EXPECT_EQ(stored_count("bert"), 1);
  EXPECT_EQ(server_->get("/api/v1/auth/me", anna).status, 200);
  EXPECT_EQ(server_->request("POST", "/api/v1/auth/logout", anna, "{}").status, 200);
  EXPECT_EQ(server_->get("/api/v1/auth/me", anna).status, 401);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE id = '" + anna.session_id + "'"), 0);

  clock_.advance(minutes(15) + seconds(1));  // the limiter's window has let go of that guess
  for (int i = 2; i <= 5; ++i)
    EXPECT_EQ(answered(server_->request("POST", "/api/v1/auth/login", {}, wrong)),
              "401 error.auth.invalid_credentials ")
        << i;
  EXPECT_EQ(stored_count("anna"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'anna' AND locked_until IS NOT NULL"),
            1);
}

// A refused sign-in writes its audit row through the audit queue: it is answered while another
// writer (a long import) still holds the database, and its row is written once the lock frees.
// An answer that waited for the database would come only after the release below, which comes
// well before the database's own busy wait would end.
TEST_F(AuthRoutesHttp, RefusedSignInsAreAnsweredWhileTheDatabaseIsHeld) {
  add_user("anna", "correct horse");
  const std::string bert = add_user("bert", "battery staple");
  const std::string carl = add_user("carl", "tr0ub4dor");
  ASSERT_TRUE(server_->pool().execute("UPDATE users SET locked_until = ?2 WHERE id = ?1",
                                      {bert, core::rfc3339_utc(core::now() + minutes(10))}));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(post("/login", {{"username", "x" + std::to_string(i)}, {"password", "p"}}, "",
                   "127.0.0.2").status,
              401);
    // Carl's own limit, each failure from an address of its own.
    EXPECT_EQ(post("/login", {{"username", "carl"}, {"password", "wrong"}}, "",
                   "127.0.1." + std::to_string(i + 1)).status,
              401);
  }
  struct Case {
    const char *what, *from, *user, *password, *answer, *row;
  };
  const Case cases[] = {
      {"the address is limited", "127.0.0.2", "anna", "correct horse", "429 error.rate_limited",
       "action = 'login_blocked' AND entity_type = 'ip' AND entity_id = '127.0.0.2'"},
      {"the user is limited", "127.0.0.3", "carl", "tr0ub4dor", "429 error.rate_limited",
       "action = 'login_blocked' AND entity_id = 'CARL' AND details = 'rate limited'"},
      {"an unknown user", "127.0.0.4", "nobody", "x", "401 error.auth.invalid_credentials",
       "action = 'login_failed' AND details = 'unknown user, ip=127.0.0.4'"},
      {"a locked account", "127.0.0.5", "bert", "battery staple", "401 error.auth.rate_limited",
       "action = 'login_blocked' AND entity_id = 'BERT' AND details = 'account locked'"},
  };
  std::vector<std::string> answers;
  {
    testing::WriteLockHolder lock(server_->pool().path(), seconds(40));
    for (const Case& c : cases) {
      auto pending = std::async(std::launch::async, [&] {
        auto a = post("/login", {{"username", c.user}, {"password", c.password}}, "", c.from);
        return std::to_string(a.status) + " " + a.j().value("error_key", "");
      });
      const bool ready = pending.wait_for(seconds(5)) == std::future_status::ready;
      EXPECT_TRUE(ready) << c.what << ": not answered while the lock was held";
      if (!ready) break;  // the rest would wait as long
      answers.push_back(pending.get());
    }
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(answers[i], c.answer) << c.what;
    std::string row = c.row;
    for (auto [name, id] : {std::pair{"'CARL'", carl}, std::pair{"'BERT'", bert}})
      if (auto at = row.find(name); at != std::string::npos)
        row.replace(at, std::string(name).size(), "'" + id + "'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE " + row), 1) << c.what;
  }
}

// The limiter counts per client: the socket peer, or the address a loopback proxy says it
// received from (the rightmost forwarded entry that is not a trusted hop). Failures of one
// client do not block another, and text that is no address opens no allowance of its own.
TEST_F(AuthRoutesHttp, LimiterKeysPerClientAddress) {
  add_user("anna", "correct horse");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(post("/login", {{"username", "x" + std::to_string(i)}, {"password", "p"}}, "",
                   "127.0.0.2")
                  .status,
              401);
  EXPECT_EQ(post("/login", {{"username", "anna"}, {"password", "correct horse"}}, "", "127.0.0.2")
                .status,
            429);
  EXPECT_EQ(post("/login", {{"username", "anna"}, {"password", "correct horse"}}).status, 200);

  // The client's own entries left of what the proxy appended change nothing.
  for (int i = 0; i < 5; ++i)
    post("/login", {{"username", "y" + std::to_string(i)}, {"password", "p"}},
         "x-forwarded-for: 198.51.100." + std::to_string(i) + ", 203.0.113.7\r\n");
  EXPECT_EQ(post("/login", {{"username", "anna"}, {"password", "correct horse"}},
                 "x-forwarded-for: 127.0.0.1, 203.0.113.7\r\n")
                .status,
            429);
  EXPECT_EQ(post("/login", {{"username", "anna"}, {"password", "correct horse"}},
                 "x-forwarded-for: 203.0.113.8\r\n")
                .status,
            200);
  // A new text each time, none of them an address: all count as the proxy itself.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(post("/login", {{"username", "z" + std::to_string(i)}, {"password", "p"}},
                   "x-forwarded-for: " + std::string(2000, 'a' + i) + "\r\n", "127.0.0.9")
                  .status,
              401);
  EXPECT_EQ(post("/login", {{"username", "anna"}, {"password", "correct horse"}},
                 "x-forwarded-for: unknown\r\n", "127.0.0.9")
                .status,
            429);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND details = "
                      "'unknown user, ip=127.0.0.2'"),
            5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_blocked' AND "
                      "entity_type = 'ip' AND entity_id = '203.0.113.7'"),
            1);
}

// Long forwarded values, a new one on every call: the reset routes count the address, so the
// sixth call is refused and the limiter holds one short key, not the values.
TEST_F(AuthRoutesHttp, ForgotPasswordCountsTheAddressNotTheForwardedText) {
  const std::string body = json({{"email", "nobody@example.nl"}}).dump();
  auto forgot = [&](int i) {
    const std::string value = std::string(60'000, static_cast<char>('a' + i)) + ", 203.0.113.7";
    return call(server_->port(), "POST", "/api/v1/auth/forgot-password",
                "x-forwarded-for: " + value + "\r\n", body)
        .status;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(forgot(i), 200) << i;
  EXPECT_EQ(forgot(5), 429);
  EXPECT_EQ(limiter_keys(), 1u);
  EXPECT_TRUE(server_->state().login_limiter->forgot_requests.is_limited("forgot:203.0.113.7"));
}

// Floods of calls that are not failed sign-ins to the account itself, from three times as many
// addresses (through the loopback proxy) as the limiter's address tables hold, each address
// calling until it is refused (at most six times). Once a table is full of limited addresses,
// new ones are neither refused nor counted. Afterwards the account's right password signs in
// from a new address, from the address it signed in from before, and from loopback straight to
// the server.
TEST_F(AuthRoutesHttp, NoFloodOfOtherCallsLocksOutARightPassword) {
  constexpr std::size_t kTable = 4;
  constexpr int kAddresses = 3 * static_cast<int>(kTable);
  const std::string forgot_body = json({{"email", "nobody@example.nl"}}).dump();
  const std::string reset_body =
      json({{"token", "not-a-code"}, {"new_password", "Een-lang-nieuw-wachtwoord"}}).dump();
  struct Flood {
    std::string what;
    std::string path;
    std::function<std::string(int)> body;  // the body of an address's n-th call
    // What the tables hold after it: forgot, reset, sign-in addresses; and how many of the
    // flood's addresses were refused.
    std::size_t forgot_keys, reset_keys, address_keys;
    int refused;
  };
  const Flood floods[] = {
      {"forgot-password", "/forgot-password", [&](int) { return forgot_body; }, kTable, 0, 0,
       kTable},
      {"reset with a made-up code", "/reset-password-token", [&](int) { return reset_body; }, 0,
       kTable, 0, kTable},
      // The account locks at its fifth failure: from then on every address is refused on its
      // first call, without a count of its own.
      {"wrong passwords of another account", "/login",
       [](int) { return json({{"username", "bert"}, {"password", "wrong"}}).dump(); }, 0, 0, 1,
       kAddresses},
      {"unknown names", "/login",
       [](int n) { return json({{"username", "ghost" + std::to_string(n)}, {"password", "x"}}).dump(); },
       0, 0, kTable, kTable},
  };
  const auto anna = json({{"username", "anna"}, {"password", "correct horse"}});
  const std::string old_address = "x-forwarded-for: 198.51.100.200\r\n";
  for (const Flood& f : floods) {
    SCOPED_TRACE(f.what);
    auto limiter = restart_with_small_limiter(kTable);
    const auto port = server_->port();
    add_user("anna", "correct horse");
    add_user("bert", "battery staple");
    ASSERT_EQ(post("/login", anna, old_address).status, 200);
    int refused = 0;
    for (int a = 0; a < kAddresses; ++a) {
      const std::string from = "x-forwarded-for: 10.0.0." + std::to_string(a + 1) + "\r\n";
      int status = 0;
      for (int n = 0; n < 6 && status != 429; ++n)
        status = call(port, "POST", "/api/v1/auth" + f.path, from, f.body(a * 10 + n)).status;
      refused += status == 429;
    }
    EXPECT_EQ(refused, f.refused);
    EXPECT_EQ(limiter->forgot_requests.key_count(), f.forgot_keys);
    EXPECT_EQ(limiter->reset_requests.key_count(), f.reset_keys);
    EXPECT_EQ(limiter->addresses.key_count(), f.address_keys);
    EXPECT_EQ(post("/login", anna, "x-forwarded-for: 192.0.2.77\r\n").status, 200);
    EXPECT_EQ(post("/login", anna, old_address).status, 200);
    auto direct = post("/login", anna);
    EXPECT_EQ(direct.status, 200) << direct.body;
  }

  // The address table is full of limited keys now (the last flood): wrong passwords of anna's,
  // each from a new address that the table takes uncounted, still lock her account.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(post("/login", {{"username", "anna"}, {"password", "wrong"}},
                   "x-forwarded-for: 192.0.2." + std::to_string(100 + i) + "\r\n")
                  .status,
              401);
  auto locked = post("/login", anna, "x-forwarded-for: 192.0.2.200\r\n");
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.j()["error_key"], "error.rate_limited");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'anna' AND locked_until IS NOT NULL"), 1);
}

// Calls of the second step without a waiting session, however large: each is refused, and the
// limiter holds nothing of them afterwards, so they cannot fill its memory nor block the address.
TEST_F(AuthRoutesHttp, SecondStepWithoutASessionLeavesNothingBehind) {
  const std::string secret = add_user_with_totp("anna", "correct horse");
  clock_.advance(seconds(30));
  const std::string big(1'992'294, 'a');  // 1.9 MiB
  const std::string unknown = "0c8c3f5e-2b6d-4d7a-9f3e-5a1b2c3d4e5f";
  struct Case {
    std::string what;
    json body;
    int status;
    std::string error_key;
  };
  const Case cases[] = {
      {"a 1.9 MiB session id", {{"session_id", big}, {"code", "000000"}}, 413, ""},
      {"a 1.9 MiB code", {{"session_id", unknown}, {"code", big}}, 413, ""},
      {"a session id of another form", {{"session_id", std::string(900, 'x')}, {"code", "000000"}},
       401, "error.auth.invalid_session"},
      {"an upper-case id", {{"session_id", "0C8C3F5E-2B6D-4D7A-9F3E-5A1B2C3D4E5F"}, {"code", "1"}},
       401, "error.auth.invalid_session"},
      {"an id that names no session", {{"session_id", unknown}, {"code", std::string(900, '1')}},
       401, "error.auth.invalid_session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 12; ++i) {
      auto a = post("/totp/login", c.body, "", "127.0.0.3");
      ASSERT_EQ(a.status, c.status) << a.body.substr(0, 200);
      if (!c.error_key.empty()) {
        EXPECT_EQ(a.j()["error_key"], c.error_key);
      }
    }
    EXPECT_EQ(limiter_keys(), 0u);
  }
  // The password step reads no megabytes either: its body is refused while it arrives.
  EXPECT_EQ(post("/login", {{"username", big}, {"password", "x"}}, "", "127.0.0.4").status, 413);
  EXPECT_EQ(limiter_keys(), 0u);
  // The address is not limited by them: the two steps from it still sign in.
  const std::string s = pending_session("anna", "correct horse");
  auto in = post("/totp/login", {{"session_id", s}, {"code", code(secret)}}, "", "127.0.0.3");
  EXPECT_EQ(in.status, 200) << in.body;
}

// Wrong codes count per client address together with wrong passwords, and the limited address
// is answered as the password sign-in answers it; five wrong codes of one user lock the account
// wherever they came from.
TEST_F(AuthRoutesHttp, WrongCodesCountPerAddressAndLockTheAccount) {
  add_user_with_totp("anna", "correct horse");
  const std::string bert = add_user_with_totp("bert", "battery staple");
  clock_.advance(seconds(30));
  const std::string anna_session = pending_session("anna", "correct horse");
  const std::string bert_session = pending_session("bert", "battery staple");
  auto wrong = [&](const std::string& session, const std::string& from) {
    auto a = post("/totp/login", {{"session_id", session}, {"code", "000000"}}, "", from);
    return std::to_string(a.status) + " " + a.j()["error_key"].get<std::string>();
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wrong(anna_session, "127.0.0.4"), "401 error.auth.invalid_totp");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(wrong(bert_session, "127.0.0.4"), "401 error.auth.invalid_totp");

  // Five failures from 127.0.0.4: even bert's right code is refused there, as a password is.
  auto limited = post("/totp/login", {{"session_id", bert_session}, {"code", code(bert)}}, "",
                      "127.0.0.4");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.j()["error_key"], "error.rate_limited");
  auto password = post("/login", {{"username", "bert"}, {"password", "battery staple"}}, "",
                       "127.0.0.4");
  EXPECT_EQ(password.status, 429);
  EXPECT_EQ(password.body, limited.body);
  auto elsewhere = post("/totp/login", {{"session_id", bert_session}, {"code", code(bert)}}, "",
                        "127.0.0.5");
  EXPECT_EQ(elsewhere.status, 200) << elsewhere.body;

  // Anna's fourth and fifth wrong codes, from other addresses: the fifth locks her account.
  EXPECT_EQ(wrong(anna_session, "127.0.0.6"), "401 error.auth.invalid_totp");
  EXPECT_EQ(wrong(anna_session, "127.0.0.7"), "401 error.auth.invalid_totp");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'anna' AND locked_until IS NOT NULL"), 1);
  auto locked = post("/login", {{"username", "anna"}, {"password", "correct horse"}}, "", "127.0.0.8");
  EXPECT_EQ(locked.status, 401);
  EXPECT_EQ(locked.j()["error_key"], "error.auth.rate_limited");
}

TEST_F(AuthRoutesHttp, SetupOnlyForALocalHost) {
  auto port = server_->port();
  // The test server seeds no user: setup is still open.
  const std::string body = json({{"username", "root"}, {"password", "secret1"}}).dump();
  // A page on another site whose name now points at 127.0.0.1: its requests carry its Host.
  auto needs = call(port, "GET", "/api/v1/auth/needs-setup", "", "", "127.0.0.1", "evil.example");
  EXPECT_EQ(needs.body, R"({"needs_setup":false})");
  auto refused = call(port, "POST", "/api/v1/auth/setup", "", body, "127.0.0.1", "evil.example:8080");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.j()["error_key"], "error.auth.setup_already_done");
  auto proxied = call(port, "POST", "/api/v1/auth/setup", "x-forwarded-for: 203.0.113.7\r\n",
                      body, "127.0.0.1", "localhost");
  EXPECT_EQ(proxied.status, 400);
  // Behind a proxy on this machine that appends its peer: a remote client that sends
  // "X-Forwarded-For: 127.0.0.1" itself is still the remote client.
  for (const char* forged : {"x-forwarded-for: 127.0.0.1, 203.0.113.7\r\n",
                             "x-forwarded-for: 127.0.0.1\r\nx-forwarded-for: 203.0.113.7\r\n"}) {
    SCOPED_TRACE(forged);
    EXPECT_EQ(call(port, "GET", "/api/v1/auth/needs-setup", forged, "", "127.0.0.1", "localhost").body,
              R"({"needs_setup":false})");
    auto refused_forged = call(port, "POST", "/api/v1/auth/setup", forged, body, "127.0.0.1",
                               "localhost");
    EXPECT_EQ(refused_forged.status, 400);
    EXPECT_EQ(refused_forged.j()["error_key"], "error.auth.setup_already_done");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0);

  EXPECT_EQ(call(port, "GET", "/api/v1/auth/needs-setup", "", "", "127.0.0.2", "127.0.0.1:8080").body,
            R"({"needs_setup":true})");
  auto created = call(port, "POST", "/api/v1/auth/setup", "", body, "127.0.0.1", "localhost:8080");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.body, R"({"status":"created","username":"root"})");
  EXPECT_EQ(post("/login", {{"username", "root"}, {"password", "secret1"}}).status, 200);
  EXPECT_EQ(get("/mode").body, R"({"mode":"multi_user"})");
  EXPECT_EQ(post("/auto-login", json::object()).j()["error_key"], "error.auth.single_user_disabled");
}

TEST_F(AuthRoutesHttp, SingleUserSignInOnlyForALocalHost) {
  server_.reset();
  server_ = make_server(true);
  const auto id = add_user("owner", "password1", "Admin");
  auto port = server_->port();
  auto rebound = call(port, "POST", "/api/v1/auth/auto-login", "", "", "127.0.0.1", "evil.example");
  EXPECT_EQ(rebound.status, 401);
  EXPECT_EQ(rebound.j()["error_key"], "error.auth.single_user_disabled");
  EXPECT_EQ(call(port, "GET", "/api/v1/auth/mode", "", "", "127.0.0.1", "evil.example").body,
            R"({"mode":"multi_user"})");
  EXPECT_EQ(get("/mode").body, R"({"mode":"single_user"})");
  auto forwarded = call(port, "POST", "/api/v1/auth/auto-login",
                        "x-forwarded-for: 127.0.0.1, 203.0.113.7\r\n", "", "127.0.0.1", "localhost");
  EXPECT_EQ(forwarded.status, 401);
  EXPECT_EQ(forwarded.j()["error_key"], "error.auth.single_user_disabled");

  auto in = call(port, "POST", "/api/v1/auth/auto-login", "", "", "127.0.0.1", "localhost:8080");
  ASSERT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(in.j()["user"]["id"], id);
  EXPECT_EQ(get("/me", sess(in.j()["session_id"])).status, 200);
}

// A code counts once, also for a server started after it was accepted: the built server, stopped
// and started again on the same database file, refuses the code that switched the factor on.
TEST(TotpAcrossARestart, ASpentCodeStaysSpent) {
  testing::TempDir dir;
  const int port = bench::free_port();
  const std::map<std::string, std::string> env{
      {"PATH", "/usr/bin:/bin"},
      {"PORT", std::to_string(port)},
      {"DATABASE_URL", "sqlite:" + (dir.path() / "k.db").string()}};
  auto send = [&](const std::string& method, const std::string& path, const json& body,
                  const std::string& session = "") {
    return call(static_cast<std::uint16_t>(port), method, "/api/v1/auth" + path,
                session.empty() ? "" : "x-session-id: " + session + "\r\n",
                body.is_null() ? "" : body.dump());
  };
  auto start = [&] {
    const pid_t pid = testing::spawn_server(dir.path(), env);
    for (int i = 0; i < 400; ++i) {
      try {
        if (send("GET", "/needs-setup", nullptr).status == 200) return pid;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(milliseconds(25));
    }
    ADD_FAILURE() << "the server did not start: " << testing::read_file(dir.path() / "output.txt");
    return pid;
  };
  const json credentials = {{"username", "admin"}, {"password", "Kies-een-lang-wachtwoord-1"}};
  auto code_at = [](const std::string& secret, std::int64_t step) {
    return auth::hotp_code(core::base32_decode(secret).value(), static_cast<std::uint64_t>(step));
  };

  pid_t pid = start();
  ASSERT_EQ(send("POST", "/setup", credentials).status, 200);
  const std::string first = send("POST", "/login", credentials).j()["session_id"];
  const std::string secret = send("POST", "/totp/setup", json::object(), first).j()["secret"];
  const std::string spent = code_at(secret, auth::totp_step(core::now()));
  ASSERT_EQ(send("POST", "/totp/verify", {{"code", spent}}, first).status, 200);
  testing::stop_server(pid);

  pid = start();
  auto pending = send("POST", "/login", credentials);
  ASSERT_EQ(pending.j()["status"], "requires_2fa") << pending.body;
  const std::string waiting = pending.j()["session_id"];
  // Still a code of the window: refused because it is spent, not because it is old.
  ASSERT_TRUE(auth::matching_totp_step(secret, spent, core::now()).value().has_value());
  auto again = send("POST", "/totp/login", {{"session_id", waiting}, {"code", spent}});
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.j()["error_key"], "error.auth.invalid_totp");
  const std::string next = code_at(secret, auth::totp_step(core::now()) + 1);
  EXPECT_EQ(send("POST", "/totp/login", {{"session_id", waiting}, {"code", next}}).status, 200);
  testing::stop_server(pid);
}

}  // namespace
}  // namespace korvanta
