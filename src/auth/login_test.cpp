#include "auth/login.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audit/audit_log.h"
#include "auth/password_hash.h"
#include "auth/sessions.h"
#include "auth/sign_in_limiter.h"
#include "auth/totp.h"
#include "auth/waiting_failures.h"
#include "testing/auth_db.h"
#include "testing/log_capture.h"
#include "testing/write_lock.h"
#include "auth/totp_secret_crypto.h"
#include "core/encoding.h"
#include "core/uuid.h"
#include "json/json.h"

namespace korvanta::auth {
namespace {

using namespace std::chrono;

const core::Instant kStart = core::Instant(seconds(1'800'000'000));
constexpr std::string_view kIp = "203.0.113.7";
constexpr std::string_view kWrong = "401 error.auth.invalid_credentials";

class LoginTest : public ::testing::Test {
 protected:
  LoginTest() : clock_(kStart) { core::set_clock(&clock_); }
  ~LoginTest() override { core::set_clock(nullptr); }

  core::Result<LoginAnswer> attempt(const std::string& user, const std::string& pw,
                                    const std::string& ip = "203.0.113.7") {
    return login(pool_, limiter_, ip, LoginRequest{user, pw});
  }
  static std::string key_of(const core::Result<LoginAnswer>& r) {
    if (r) return std::holds_alternative<SignedIn>(*r) ? "ok" : "requires_2fa";
    const auto& e = r.error();
    if (auto a = e.get_if<core::DomainError::AuthFailed>()) return "401 " + a->text;
    if (auto l = e.get_if<core::DomainError::RateLimited>()) return "429 " + l->text;
    return std::string(e.kind_name());
  }
  std::string code_now(const std::string& secret, int offset_steps = 0) {
    auto key = core::base32_decode(secret).value();
    return hotp_code(key, static_cast<std::uint64_t>(totp_step(core::now()) + offset_steps));
  }
  // Turns the second factor on for the user with a sealed secret.
  std::string enable_totp(const std::string& user_id) {
    const std::string secret = new_totp_secret();
    db_.exec("UPDATE users SET totp_secret = ?2, totp_enabled = 1 WHERE id = ?1",
             {user_id, seal_totp_secret(master_, secret).value()});
    return secret;
  }
  // The answer of /me for a session, from the session as the gate reads it.
  core::Result<SessionInfo> me(const std::string& sid) {
    auto found = permissions::store::read_session_caller(pool_, sid);
    if (!found) return std::unexpected(found.error());
    if (!*found) return core::fail(core::DomainError::auth_failed("error.auth.invalid_session"));
    return session_info((*found)->session, {});
  }

  // A wrong password from an address and a limiter of its own, so that only the stored lock and
  // the failures waiting for it decide.
  std::string fresh_attempt(const std::string& user, const std::string& pw) {
    SignInLimiter l{5, 15};
    return key_of(login(pool_, l, "198.51.100.9", LoginRequest{user, pw}));
  }
  std::int64_t stored_count(const std::string& id) {
    return db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {id});
  }
  std::vector<std::string> failed_rows(const std::string& id) {
    const db::Rows rows = db_.pool()
                              .fetch_all("SELECT details FROM audit_log WHERE action IN "
                                         "('login_failed', 'totp_login_failed') AND entity_id = "
                                         "?1 ORDER BY id",
                                         {id})
                              .value();
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.text(0).value());
    return out;
  }
  // Holds the audit worker until released (at the latest at the end of the scope): what waits for
  // it stays waiting meanwhile.
  struct HeldWorker {
    HeldWorker() { audit::defer([gate = go.get_future().share()] { gate.wait(); }); }
    ~HeldWorker() { release(); }
    void release() {
      if (!released) go.set_value();
      released = true;
    }
    std::promise<void> go;
    bool released = false;
  };

  core::FixedClock clock_;
  testing::AuthDb db_;
  db::Pool pool_ = db_.pool();  // the services take the pool they may lend out
  SignInLimiter limiter_{5, 15};
  master_key::Key master_{1, 2, 3};
};

TEST_F(LoginTest, SignsInWithSessionAndSummary) {
  const auto id = db_.add_user("anna", "correct horse", {"Admin"});
  db_.exec("INSERT INTO user_companies (user_id, company_id) VALUES (?1, 'A')", {id});
  db_.exec("INSERT INTO settings (company_id, key, value) VALUES ('default', "
           "'session_duration_hours', '1')");
  auto r = attempt("anna", "correct horse");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const auto& s = std::get<SignedIn>(*r);
  EXPECT_EQ(s.user.id, id);
  EXPECT_EQ(s.user.groups, std::vector<std::string>{"Admin"});
  EXPECT_EQ(s.user.companies, std::vector<std::string>{"A"});
  EXPECT_EQ(s.user.locale, "nl-NL");
  EXPECT_EQ(db_.text("SELECT expires_at FROM sessions WHERE id = ?1", {s.session_id}),
            core::rfc3339_utc(kStart + hours(1)));
  EXPECT_TRUE(json::to_text(s).starts_with(R"({"status":"ok","session_id":")" + s.session_id +
                                           R"(","user":{"id":")"));
}

TEST_F(LoginTest, UnknownUserAnswersLikeAWrongPassword) {
  db_.add_user("anna", "correct horse");
  EXPECT_EQ(key_of(attempt("nobody", "x")), "401 error.auth.invalid_credentials");
  EXPECT_EQ(key_of(attempt("anna", "x", "198.51.100.1")), "401 error.auth.invalid_credentials");
  audit::flush_deferred();  // sign-in rows are written by the audit worker
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND "
                      "details LIKE 'unknown user, ip=203.0.113.7'"),
            1);
}

// The unknown name costs an Argon2 verification like a known one: with every hashing slot
// taken the attempt has to wait.
TEST_F(LoginTest, UnknownUserWaitsForAnArgon2Slot) {
  verify_against_dummy("warm");  // the dummy hash itself is made once, beforehand
  auto& gate = argon2_slots();
  for (std::size_t i = 0; i < gate.max(); ++i) gate.acquire();
  auto pending = std::async(std::launch::async, [&] { return key_of(attempt("nobody", "x")); });
  EXPECT_EQ(pending.wait_for(milliseconds(300)), std::future_status::timeout);
  for (std::size_t i = 0; i < gate.max(); ++i) gate.release();
  EXPECT_EQ(pending.get(), "401 error.auth.invalid_credentials");
}

// A failure count the database refuses to store: the wrong password is answered with that
// failure, never as a counted 401; the right one signs in and the log says the count stands.
TEST_F(LoginTest, ACountThatCannotBeStored) {
  const auto id = db_.add_user("anna", "correct horse");
  db_.exec("UPDATE users SET failed_login_attempts = 2 WHERE id = ?1", {id});
  db_.exec("CREATE TRIGGER keep_count BEFORE UPDATE OF failed_login_attempts ON users "
           "BEGIN SELECT RAISE(ABORT, 'count kept'); END");
  testing::LogCapture log("korvanta_api::routes::auth", spdlog::level::warn);
  EXPECT_EQ(key_of(attempt("anna", "wrong")), "Storage");
  EXPECT_EQ(key_of(attempt("anna", "correct horse")), "ok");
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {id}), 2);
  std::vector<std::string> lines;
  for (const auto& e : log.events()) lines.push_back(e.text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Failed sign-in count of user " + id + " not cleared: "))
      << lines[0];
}

// Five wrong passwords while another writer holds the database are each answered 401 at once,
// and the lock they make holds at once as well; once the database frees, the stored count and
// lock are those that five wrong passwords without the lock store: 5, and the fifth failure
// plus 15 minutes.
TEST_F(LoginTest, WrongPasswordsUnderAHeldLockCountAsWithoutIt) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "under a held lock" : "without a lock");
    const std::string name = held ? "held" : "free";
    const auto id = db_.add_user(name, "correct horse");
    std::optional<testing::WriteLockHolder> lock;
    if (held) lock.emplace(db_.pool().path(), minutes(2));
    for (int i = 1; i <= 5; ++i) {
      clock_.advance(seconds(1));
      EXPECT_EQ(fresh_attempt(name, "wrong"), kWrong) << i;
    }
    const core::Instant fifth = core::now();
    if (held) {
      EXPECT_EQ(stored_count(id), 0);  // answered while the lock still stood
    }
    EXPECT_EQ(fresh_attempt(name, "correct horse"), "401 error.auth.rate_limited");
    lock.reset();
    audit::flush_deferred();
    EXPECT_EQ(stored_count(id), 5);
    EXPECT_EQ(db_.text("SELECT locked_until FROM users WHERE id = ?1", {id}),
              core::rfc3339_utc(fifth + seconds(900)));
    std::vector<std::string> rows = failed_rows(id);
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_TRUE(rows[i].ends_with(", attempt=" + std::to_string(i + 1))) << rows[i];
  }
}

// A failure while earlier ones of the account still wait joins them without trying, even with
// the database free again, and the two are stored as 2; a complete sign-in meanwhile drops the
// waiting ones, so that none is stored after its clearing, and their rows are written all the
// same. The writer stores each account's count under its own savepoint: one the database refuses
// leaves the others stored.
TEST_F(LoginTest, FailuresThatWaitForTheDatabase) {
  struct Case {
    const char* what;
    const char* then;       // anna's password once the lock has freed, the count still waiting
    const char* answer;
    std::int64_t count;     // anna's stored count in the end
    std::size_t rows;       // anna's failure rows
  };
  for (const Case& c : {Case{"a second wrong password", "wrong", kWrong.data(), 2, 2},
                        Case{"the right password", "correct horse", "ok", 0, 1}}) {
    SCOPED_TRACE(c.what);
    testing::AuthDb db;
    db::Pool pool = db.pool();
    const auto anna = db.add_user("anna", "correct horse");
    const auto bert = db.add_user("bert", "correct horse");
    auto attempt_on = [&](const std::string& user, const std::string& pw) {
      SignInLimiter l{5, 15};
      return key_of(login(pool, l, "198.51.100.9", LoginRequest{user, pw}));
    };
    HeldWorker worker;
    {
      testing::WriteLockHolder lock(pool.path(), minutes(2));
      EXPECT_EQ(attempt_on("anna", "wrong"), kWrong);
      EXPECT_EQ(attempt_on("bert", "wrong"), kWrong);
    }
    EXPECT_EQ(attempt_on("anna", c.then), c.answer);
    EXPECT_EQ(db.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {anna}), 0);
    // Bert's count is refused when it is stored at last; anna's stands or falls alone.
    db.exec("CREATE TRIGGER keep_bert BEFORE UPDATE OF failed_login_attempts ON users WHEN "
            "OLD.id = 'u-bert' BEGIN SELECT RAISE(ABORT, 'count kept'); END");
    testing::LogCapture log("korvanta_api::routes::auth", spdlog::level::warn);
    worker.release();
    audit::flush_deferred();
    EXPECT_EQ(db.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {anna}), c.count);
    EXPECT_EQ(db.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {bert}), 0);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND "
                       "entity_id = ?1",
                       {anna}),
              static_cast<std::int64_t>(c.rows));
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed' AND "
                       "entity_id = ?1",
                       {bert}),
              1);
    std::vector<std::string> lines;
    for (const auto& e : log.events()) lines.push_back(e.text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("1 failed sign-ins of user u-bert not counted: ")) << lines[0];
  }
}

// A right password whose session cannot be made (the database busy past its wait) is no
// sign-in: it clears neither the failures still waiting nor the stored count.
TEST_F(LoginTest, ARightPasswordThatGetsNoSessionClearsNothing) {
  const auto id = db_.add_user("anna", "correct horse");
  clock_.advance(seconds(1));
  EXPECT_EQ(fresh_attempt("anna", "wrong"), kWrong);
  {
    testing::WriteLockHolder lock(db_.pool().path(), minutes(2));
    clock_.advance(seconds(1));
    EXPECT_EQ(fresh_attempt("anna", "wrong"), kWrong);
    EXPECT_EQ(fresh_attempt("anna", "correct horse"), "Storage");
  }
  audit::flush_deferred();
  EXPECT_EQ(stored_count(id), 2);
}

// Wrong passwords sent for one account at the same moment are checked no more often than the
// failures it may have before it locks: the others are refused as for a locked account at once,
// however many callers, each from an address of its own, ask together.
TEST_F(LoginTest, GuessesAtTheSameMomentAreCheckedNoMoreThanTheLockAllows) {
  const auto id = db_.add_user("anna", "correct horse");
  constexpr int kCallers = 16;
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < kCallers; ++i)
    answers.push_back(std::async(std::launch::async, [&, start, i] {
      start.wait();
      SignInLimiter own{5, 15};
      return key_of(login(pool_, own, "198.51.100." + std::to_string(i + 1),
                          LoginRequest{"anna", "wrong"}));
    }));
  go.set_value();
  std::map<std::string, int> seen;
  for (auto& a : answers) ++seen[a.get()];
  EXPECT_EQ(seen, (std::map<std::string, int>{{std::string(kWrong), 5},
                                              {"401 error.auth.rate_limited", kCallers - 5}}));
  audit::flush_deferred();
  EXPECT_EQ(stored_count(id), 5);
  // Each checked guess numbered after those counted beside it: one row of each number.
  std::multiset<std::string> numbers;
  for (const std::string& row : failed_rows(id)) numbers.insert(row.substr(row.rfind(", ") + 2));
  EXPECT_EQ(numbers, (std::multiset<std::string>{"attempt=1", "attempt=2", "attempt=3",
                                                 "attempt=4", "attempt=5"}));
}

// A wrong code and a replayed one at the second step, while another writer holds the database:
// both answered 401 at once, both counted once it frees. A stop that gives up on the database
// names each account whose failures still wait, with their number.
TEST_F(LoginTest, WrongAndReplayedCodesUnderAHeldLock) {
  const auto id = db_.add_user("anna", "correct horse");
  const auto secret = enable_totp(id);
  auto pending = [&] {
    return std::get<SecondFactorRequired>(*attempt("anna", "correct horse")).session_id;
  };
  const std::string spent = code_now(secret);
  ASSERT_TRUE(totp_login(pool_, limiter_, kIp, master_, {pending(), spent}));
  const std::string sid = pending();
  std::string wrong = spent;
  wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
  {
    HeldWorker worker;
    testing::WriteLockHolder lock(db_.pool().path(), minutes(2));
    for (const std::string& code : {wrong, spent})
      EXPECT_EQ(totp_login(pool_, limiter_, kIp, master_, {sid, code}).error().text(),
                "Authentication failed: error.auth.invalid_totp")
          << code;
    testing::LogCapture log("korvanta_api::routes::auth", spdlog::level::err);
    log_failures_still_waiting();
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_EQ(log.events()[0].text, "2 failed sign-ins of user " + id +
                                        " not counted: the database stayed busy through the stop");
  }
  audit::flush_deferred();
  EXPECT_EQ(stored_count(id), 2);
  EXPECT_EQ(failed_rows(id), (std::vector<std::string>{"invalid code", "invalid code"}));
}

TEST_F(LoginTest, LockoutAndItsExpiry) {
  const auto id = db_.add_user("anna", "correct horse");
  // Each attempt from its own address and with a limiter of its own, so only the stored lock
  // decides (as after a restart).
  auto fresh = [&](const std::string& pw) {
    SignInLimiter l{5, 15};
    return key_of(login(pool_, l, "198.51.100.9", LoginRequest{"anna", pw}));
  };
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(fresh("wrong"), "401 error.auth.invalid_credentials");
    EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {id}), i);
  }
  EXPECT_EQ(db_.text("SELECT locked_until FROM users WHERE id = ?1", {id}),
            core::rfc3339_utc(kStart + seconds(900)));
  EXPECT_EQ(fresh("correct horse"), "401 error.auth.rate_limited");
  clock_.advance(seconds(899));
  EXPECT_EQ(fresh("correct horse"), "401 error.auth.rate_limited");

  // Once the lock has run out the count starts again: one wrong password does not lock.
  clock_.advance(seconds(2));
  EXPECT_EQ(fresh("wrong"), "401 error.auth.invalid_credentials");
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {id}), 1);
  EXPECT_FALSE(db_.text("SELECT locked_until FROM users WHERE id = ?1", {id}).has_value());
  EXPECT_EQ(fresh("correct horse"), "ok");
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {id}), 0);
}

TEST_F(LoginTest, LimiterPerAddressAndPerName) {
  db_.add_user("anna", "correct horse");
  db_.add_user("bert", "correct horse");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(key_of(attempt("ghost" + std::to_string(i), "x", "203.0.113.7")), kWrong);
  EXPECT_EQ(key_of(attempt("anna", "correct horse", "203.0.113.7")), "429 error.auth.rate_limited");
  EXPECT_EQ(key_of(attempt("anna", "correct horse", "203.0.113.8")), "ok");
  // IPv6 counts per /64: another address of the same network is the same client.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(key_of(attempt("ghost", "x", "2001:db8:1:2::" + std::to_string(i + 1))), kWrong);
  EXPECT_EQ(key_of(attempt("anna", "correct horse", "2001:db8:1:2:ffff::9")),
            "429 error.auth.rate_limited");
  EXPECT_EQ(key_of(attempt("anna", "correct horse", "2001:db8:1:3::1")), "ok");

  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(key_of(attempt("bert", "x", "192.0.2." + std::to_string(i))), kWrong);
  EXPECT_EQ(key_of(attempt("bert", "correct horse", "192.0.2.200")), "429 error.auth.rate_limited");
  clock_.advance(minutes(16));
  // The limiter window has moved on, and the stored lock (at the fifth failure) has run out.
  EXPECT_EQ(key_of(attempt("bert", "correct horse", "192.0.2.200")), "ok");
}

// Names that find no user count against their address only: a caller's text never becomes a
// key of the limiter, however many names and addresses it tries.
TEST_F(LoginTest, UnknownNamesLeaveNoKeyOfTheirOwn) {
  const std::string long_name(100'000, 'n');
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(key_of(attempt(long_name + std::to_string(i), "x",
                             "198.51.100." + std::to_string(i % 4))),
              kWrong);
  EXPECT_EQ(limiter_.key_count(), 4u);
}

TEST_F(LoginTest, UnreadableFlagsRefuseTheSignIn) {
  const auto id = db_.add_user("anna", "correct horse");
  for (const char* sql : {"UPDATE users SET active = 'yes' WHERE id = ?1",
                          "UPDATE users SET totp_enabled = 'no' WHERE id = ?1",
                          "UPDATE users SET totp_enabled = 2 WHERE id = ?1"}) {
    SCOPED_TRACE(sql);
    db_.exec("UPDATE users SET active = 1, totp_enabled = 0 WHERE id = ?1", {id});
    db_.exec(sql, {id});
    EXPECT_EQ(key_of(attempt("anna", "correct horse")), "Storage");
  }
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(LoginTest, InactiveAndBrokenHash) {
  const auto id = db_.add_user("anna", "correct horse");
  db_.exec("UPDATE users SET active = 0 WHERE id = ?1", {id});
  EXPECT_EQ(key_of(attempt("anna", "wrong")), "401 error.auth.account_deactivated");
  db_.exec("UPDATE users SET active = 1, password_hash = 'plain' WHERE id = ?1", {id});
  EXPECT_EQ(key_of(attempt("anna", "correct horse")), "Internal");
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {id}), 0);
}

TEST_F(LoginTest, SecondFactorStepVerifiesTheWaitingSession) {
  const auto id = db_.add_user("anna", "correct horse", {"Admin"});
  const auto secret = enable_totp(id);
  auto r = attempt("anna", "correct horse");
  ASSERT_TRUE(r.has_value());
  const auto sid = std::get<SecondFactorRequired>(*r).session_id;
  EXPECT_EQ(db_.count("SELECT verified FROM sessions WHERE id = ?1", {sid}), 0);
  EXPECT_EQ(me(sid).error().text(), "Authentication failed: error.auth.2fa_required");

  auto wrong = totp_login(pool_, limiter_, kIp, master_, {sid, "000000"});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {id}), 1);

  const std::string code = code_now(secret, 1);  // the next step's code is accepted too
  auto ok = totp_login(pool_, limiter_, kIp, master_, {sid, code});
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ(ok->user.groups, std::vector<std::string>{"Admin"});
  EXPECT_EQ(db_.count("SELECT verified FROM sessions WHERE id = ?1", {sid}), 1);
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {id}), 0);
  EXPECT_TRUE(me(sid).has_value());
  EXPECT_EQ(totp_login(pool_, limiter_, kIp, master_, {sid, code}).error().text(),
            "Validation error: error.auth.session_already_verified");

  // The same code cannot open a second session (replay), nor can an earlier step's code.
  auto again = std::get<SecondFactorRequired>(*attempt("anna", "correct horse")).session_id;
  for (const auto& c : {code, code_now(secret)}) {
    auto replayed = totp_login(pool_, limiter_, kIp, master_, {again, c});
    ASSERT_FALSE(replayed.has_value());
    EXPECT_TRUE(replayed.error().is<core::DomainError::AuthFailed>());
  }
  clock_.advance(seconds(60));
  EXPECT_TRUE(totp_login(pool_, limiter_, kIp, master_, {again, code_now(secret)}));
}

// The right code sent several times at once on one waiting session (a double click) signs it in
// once; the other sendings find it signed in (or are refused at once while checks are under
// way), and none counts as a wrong code.
TEST_F(LoginTest, TheSameRightCodeSentTogetherSignsInOnceAndCountsNothing) {
  const auto id = db_.add_user("anna", "correct horse");
  const auto secret = enable_totp(id);
  const auto sid = std::get<SecondFactorRequired>(*attempt("anna", "correct horse")).session_id;
  const std::string code = code_now(secret);
  constexpr int kSendings = 16;
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < kSendings; ++i)
    answers.push_back(std::async(std::launch::async, [&, start] {
      start.wait();
      SignInLimiter own{5, 15};
      auto r = totp_login(pool_, own, kIp, master_, {sid, code});
      return r ? std::string("ok") : r.error().text();
    }));
  go.set_value();
  std::map<std::string, int> seen;
  for (auto& a : answers) ++seen[a.get()];
  // The others: signed in already, or refused at once while five checks were under way.
  const std::string verified = "Validation error: error.auth.session_already_verified";
  const std::string under_way = "Authentication failed: error.auth.rate_limited";
  EXPECT_EQ(seen["ok"], 1);
  EXPECT_EQ(seen[verified] + seen[under_way], kSendings - 1)
      << "no sending answered as a wrong code";
  audit::flush_deferred();
  EXPECT_EQ(stored_count(id), 0);
}

TEST_F(LoginTest, WrongCodesLockTheAccountAcrossSessions) {
  const auto id = db_.add_user("anna", "correct horse");
  const auto secret = enable_totp(id);
  // A fresh session for every code: the per-session limit alone would never stop this.
  for (int i = 0; i < 5; ++i) {
    SignInLimiter l{5, 15};
    auto r = login(pool_, l, "203.0.113.7", LoginRequest{"anna", "correct horse"});
    ASSERT_TRUE(r.has_value()) << i << " " << r.error().text();
    auto sid = std::get<SecondFactorRequired>(*r).session_id;
    EXPECT_FALSE(totp_login(pool_, l, kIp, master_, {sid, "000000"}).has_value());
  }
  EXPECT_TRUE(db_.text("SELECT locked_until FROM users WHERE id = ?1", {id}).has_value());
  SignInLimiter l{5, 15};
  EXPECT_EQ(key_of(login(pool_, l, "203.0.113.7", LoginRequest{"anna", "correct horse"})),
            "401 error.auth.rate_limited");
}

TEST_F(LoginTest, SecondFactorStepOrderOfRefusals) {
  const auto id = db_.add_user("anna", "correct horse");
  enable_totp(id);
  // Ids the server never made, and one of its form that names no session: refused, and the
  // limiter keeps nothing of them.
  for (const std::string& made_up : {std::string("nope"), std::string(40'000, 'x'),
                                     std::string("00000000-0000-4000-8000-00000000000g"),
                                     core::new_uuid_v4()})
    EXPECT_EQ(totp_login(pool_, limiter_, kIp, master_, {made_up, "1"}).error().text(),
              "Authentication failed: error.auth.invalid_session");
  EXPECT_EQ(limiter_.key_count(), 0u);

  const std::string old = core::new_uuid_v4(), waiting = core::new_uuid_v4();
  db_.exec("INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, 0)",
           {old, id, core::rfc3339_utc(kStart - seconds(1))});
  EXPECT_EQ(totp_login(pool_, limiter_, kIp, master_, {old, "1"}).error().text(),
            "Authentication failed: error.auth.session_expired");
  db_.exec("INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, 0)",
           {waiting, id, core::rfc3339_utc(kStart + hours(1))});
  db_.exec("UPDATE users SET totp_secret = NULL WHERE id = ?1", {id});
  EXPECT_TRUE(totp_login(pool_, limiter_, kIp, master_, {waiting, "1"})
                  .error()
                  .is<core::DomainError::Internal>());
  // The sixth attempt on one session id is limited, whatever it carries.
  for (int i = 0; i < 4; ++i) (void)totp_login(pool_, limiter_, kIp, master_, {waiting, "1"});
  EXPECT_TRUE(totp_login(pool_, limiter_, kIp, master_, {waiting, "1"})
                  .error()
                  .is<core::DomainError::RateLimited>());
}

// Stored expiries that a text comparison with the current time gets wrong: another offset, or no
// time at all. Every session read compares instants; an unreadable expiry is over.
TEST_F(LoginTest, SessionExpiryIsComparedAsAnInstant) {
  const auto id = db_.add_user("anna", "correct horse");
  struct Case {
    const char* expires_at;  // the clock stands at 2027-01-15T08:00:00Z
    bool open;
  };
  int n = 0;
  for (auto c : {Case{"2027-01-15T09:00:00+02:00", false}, Case{"2027-01-15T04:00:00-05:00", true},
                 Case{"2027-01-15T08:00:00.5Z", true}, Case{"2027-01-15T08:00:00Z", true},
                 Case{"2027-01-15T07:59:59.999Z", false}, Case{"not a time", false}}) {
    SCOPED_TRACE(c.expires_at);
    const std::string sid = "s" + std::to_string(++n);
    db_.exec("INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, 1)",
             {sid, id, c.expires_at});
    auto info = me(sid);
    EXPECT_EQ(info ? "open" : info.error().text(),
              c.open ? "open" : "Authentication failed: error.auth.session_expired");
  }
  enable_totp(id);
  const std::string p = core::new_uuid_v4(), q = core::new_uuid_v4();
  db_.exec("INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, 0)",
           {p, id, "2027-01-15T09:00:00+02:00"});
  EXPECT_EQ(totp_login(pool_, limiter_, kIp, master_, {p, "1"}).error().text(),
            "Authentication failed: error.auth.session_expired");
  // An expiry equal to now has not passed for the second step: the code is judged.
  db_.exec("INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, 0)",
           {q, id, "2027-01-15T08:00:00Z"});
  EXPECT_EQ(totp_login(pool_, limiter_, kIp, master_, {q, "1"}).error().text(),
            "Authentication failed: error.auth.invalid_totp");
}

TEST(SessionLifetime, ParsesSignedWholeHours) {
  struct Case {
    const char* text;
    std::int64_t hours;
  };
  for (auto c : {Case{"24", 24}, Case{"+48", 48}, Case{"-1", -1}, Case{"0", 0}, Case{" 48", 24},
                 Case{"48h", 24}, Case{"", 24}, Case{"+", 24}, Case{"99999999999999999999", 24},
                 Case{"9223372036854775807", 87840}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(session_lifetime_hours(c.text), c.hours);
  }
}

}  // namespace
}  // namespace korvanta::auth
