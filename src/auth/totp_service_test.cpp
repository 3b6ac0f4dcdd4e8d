#include "auth/totp_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audit/audit_log.h"
#include "auth/sessions.h"
#include "auth/totp.h"
#include "testing/auth_db.h"
#include "testing/write_lock.h"
#include "auth/totp_secret_crypto.h"
#include "core/encoding.h"
#include "core/uuid.h"
#include "json/json.h"

namespace korvanta::auth {
namespace {

using namespace std::chrono;

class TotpServiceTest : public ::testing::Test {
 protected:
  TotpServiceTest() : clock_(core::Instant(seconds(1'800'000'000))) {
    core::set_clock(&clock_);
    user_ = db_.add_user("jan de vries", "correct horse");
  }
  ~TotpServiceTest() override { core::set_clock(nullptr); }

  std::string code(const std::string& secret, int offset = 0) {
    return hotp_code(core::base32_decode(secret).value(),
                     static_cast<std::uint64_t>(totp_step(core::now()) + offset));
  }
  core::Result<TotpSetupAnswer> enrol(TotpSetupBody body = {}) {
    return totp_setup(pool_, key_, user_, body);
  }
  std::optional<std::string> stored() {
    return db_.text("SELECT totp_secret FROM users WHERE id = ?1", {user_});
  }

  core::FixedClock clock_;
  testing::AuthDb db_;
  db::Pool pool_ = db_.pool();  // the services take the pool they may lend out
  master_key::Key key_{9, 9, 9};
  std::string user_;
};

TEST_F(TotpServiceTest, EnrolVerifyDisable) {
  EXPECT_EQ(totp_verify(pool_, key_, user_, {"123456"}).error().text(),
            "Validation error: error.auth.totp_not_configured");
  auto a = enrol();
  ASSERT_TRUE(a.has_value()) << a.error().text();
  EXPECT_EQ(a->secret.size(), 32u);
  EXPECT_EQ(a->qr_uri, "otpauth://totp/Korvanta:jan%20de%20vries?secret=" + a->secret +
                           "&issuer=Korvanta");
  EXPECT_TRUE(a->qr_image.starts_with("data:image/png;base64,"));
  EXPECT_TRUE(json::to_text(*a).starts_with(R"({"status":"ok","secret":")" + a->secret +
                                            R"(","qr_uri":")"));
  // Stored sealed, never as the clear secret; it opens to the answered one.
  ASSERT_TRUE(stored().has_value());
  EXPECT_EQ(stored()->find(a->secret), std::string::npos);
  EXPECT_EQ(open_totp_secret(key_, *stored()).value(), a->secret);
  EXPECT_EQ(db_.count("SELECT totp_enabled FROM users WHERE id = ?1", {user_}), 0);

  EXPECT_EQ(totp_verify(pool_, key_, user_, {" " + code(a->secret)}).error().text(),
            "Authentication failed: error.auth.invalid_totp");
  auto v = totp_verify(pool_, key_, user_, {code(a->secret, -1)});
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(v->message, "Two-factor authentication has been activated.");
  EXPECT_EQ(db_.count("SELECT totp_enabled FROM users WHERE id = ?1", {user_}), 1);

  EXPECT_EQ(totp_disable(pool_, user_, {"wrong"}).error().text(),
            "Authentication failed: error.auth.wrong_password");
  EXPECT_EQ(db_.count("SELECT totp_enabled FROM users WHERE id = ?1", {user_}), 1);
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {user_}), 1);
  auto d = totp_disable(pool_, user_, {"correct horse"});
  ASSERT_TRUE(d.has_value()) << d.error().text();
  EXPECT_EQ(db_.count("SELECT totp_enabled FROM users WHERE id = ?1", {user_}), 0);
  EXPECT_FALSE(stored().has_value());
}

TEST_F(TotpServiceTest, ReEnrolmentWhileOnNeedsACodeOrThePassword) {
  auto first = enrol();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(totp_verify(pool_, key_, user_, {code(first->secret)}));
  const auto before = stored();

  EXPECT_EQ(enrol().error().text(), "Authentication failed: error.auth.totp_reauth_required");
  EXPECT_EQ(enrol({std::string("000000"), {}}).error().text(),
            "Authentication failed: error.auth.invalid_totp");
  EXPECT_EQ(enrol({{}, std::string("wrong")}).error().text(),
            "Authentication failed: error.auth.wrong_password");
  // The code just used to switch the factor on is spent.
  EXPECT_FALSE(enrol({code(first->secret), {}}).has_value());
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {user_}), 3);

  auto by_password = enrol({{}, std::string("correct horse")});
  ASSERT_TRUE(by_password.has_value()) << by_password.error().text();
  clock_.advance(seconds(30));
  auto by_code = enrol({code(by_password->secret), {}});
  ASSERT_TRUE(by_code.has_value()) << by_code.error().text();
  EXPECT_EQ(db_.count("SELECT totp_enabled FROM users WHERE id = ?1", {user_}), 1);
}

// A code counts once per user: its step and every earlier one are spent, in the database, so a
// server that opens the file afresh (after a restart) refuses them as well, and of requests that
// bring one code at the same time only one passes.
TEST_F(TotpServiceTest, AcceptedCodesAreSpentInTheDatabase) {
  const std::string other = db_.add_user("piet", "correct horse");
  const std::string secret = new_totp_secret();
  const std::string sealed = seal_totp_secret(key_, secret).value();
  auto accept = [&](db::Pool& pool, const std::string& user, int offset) {
    auto ok = accept_totp_code(pool, key_, user, sealed, code(secret, offset));
    EXPECT_TRUE(ok.has_value()) << ok.error().text();
    return ok && *ok;
  };
  EXPECT_TRUE(accept(pool_, user_, 0));
  EXPECT_FALSE(accept(pool_, user_, 0));   // the same code
  EXPECT_FALSE(accept(pool_, user_, -1));  // an earlier step's, still inside the skew
  EXPECT_TRUE(accept(pool_, other, 0));    // per user
  // The file as a server started afresh opens it.
  db::Pool reopened = db::Pool::connect("sqlite:" + pool_.path()).value();
  EXPECT_FALSE(accept(reopened, user_, 0));
  EXPECT_TRUE(accept(reopened, user_, 1));
  EXPECT_FALSE(accept(pool_, user_, 1));
  EXPECT_EQ(db_.count("SELECT totp_last_step FROM users WHERE id = ?1", {user_}),
            totp_step(core::now()) + 1);

  clock_.advance(seconds(90));
  std::atomic<int> passed = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] { passed += accept(pool_, other, 0) ? 1 : 0; });
  for (auto& t : callers) t.join();
  EXPECT_EQ(passed, 1);
}

// The factor's own wrong answers while another writer holds the database (a password to switch
// it off, a wrong or a spent code or a password to re-enrol) are answered 401 at once; the lock
// their count makes holds at once, and the count is stored once the database frees.
TEST_F(TotpServiceTest, WrongAnswersUnderAHeldLockAreCountedWhenItFrees) {
  auto first = enrol();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(totp_verify(pool_, key_, user_, {code(first->secret)}));
  const std::string wrong_password = "Authentication failed: error.auth.wrong_password";
  const std::string wrong_code = "Authentication failed: error.auth.invalid_totp";
  {
    testing::WriteLockHolder lock(db_.pool().path(), minutes(2));
    EXPECT_EQ(totp_disable(pool_, user_, {"wrong"}).error().text(), wrong_password);
    EXPECT_EQ(enrol({std::string("000000"), {}}).error().text(), wrong_code);
    EXPECT_EQ(enrol({code(first->secret), {}}).error().text(), wrong_code);  // spent
    EXPECT_EQ(enrol({{}, std::string("wrong")}).error().text(), wrong_password);
    EXPECT_EQ(totp_disable(pool_, user_, {"wrong"}).error().text(), wrong_password);
    EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {user_}), 0);
    EXPECT_EQ(totp_disable(pool_, user_, {"correct horse"}).error().text(),
              "Authentication failed: error.auth.rate_limited");
  }
  audit::flush_deferred();
  EXPECT_EQ(db_.count("SELECT failed_login_attempts FROM users WHERE id = ?1", {user_}), 5);
  EXPECT_EQ(db_.text("SELECT locked_until FROM users WHERE id = ?1", {user_}),
            core::rfc3339_utc(core::now() + seconds(900)));
  EXPECT_EQ(db_.count("SELECT totp_enabled FROM users WHERE id = ?1", {user_}), 1);
}

TEST_F(TotpServiceTest, TheUserMustStillBeActive) {
  db_.exec("UPDATE users SET active = 0 WHERE id = ?1", {user_});
  EXPECT_EQ(totp_disable(pool_, user_, {"correct horse"}).error().text(),
            "Authentication failed: error.auth.invalid_session");
  db_.exec("UPDATE users SET active = 1, username = 'a:b' WHERE id = ?1", {user_});
  EXPECT_TRUE(enrol().error().is<core::DomainError::Internal>());
  EXPECT_FALSE(stored().has_value());
}

}  // namespace
}  // namespace korvanta::auth
