// The user administration, own-account, invitation and API-key routes of /api/v1/auth over real
// HTTP behind the real middlewares, with a real SMTP server receiving the mails.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "audit/audit_log.h"
#include "users/background_mail.h"
#include "users/own_account.h"
#include "auth/password_hash.h"
#include "core/date.h"
#include "core/encoding.h"
#include "db/settings_store.h"
#include "auth/sign_in_limiter.h"
#include "state/app_state.h"
#include "testing/smtp_server.h"
#include "app/web_app.h"
#include "app/testing/server.h"

namespace korvanta {
namespace {

using json = nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Reads the first column of the single row as an integer. A query error is thrown, so GoogleTest
// reports it as a failure of the running test with the database's text. The column is dereferenced
// unchecked, so the query must yield a non-null integer; COUNT(*) does so even when nothing
// matches, giving 0.
std::int64_t users_count(const db::Pool& pool, const std::string& sql, db::Params params = {}) {
  auto row = pool.fetch_one(sql, params);
  if (!row) throw std::runtime_error(row.error().text());
  return *row->i64(0);
}
// The text counterpart of users_count, with the same throw on a query error. The first column must
// be non-null text, and since the callers give no ORDER BY, their WHERE clause has to single out
// one row for the answer to be definite.
std::string users_text(const db::Pool& pool, const std::string& sql, db::Params params = {}) {
  auto row = pool.fetch_one(sql, params);
  if (!row) throw std::runtime_error(row.error().text());
  return *row->text(0);
}

// The product's API router on the state as start-up completes it (the login limiter and the
// master key, which the test server's own state leaves out), so that the sign-in works too.
testing::TestServer::Options users_server_options() {
  return testing::TestServer::Options{
      .routes = [](const state::AppState& base) {
        // The copy leaves the test server's own state as it was; the members set below exist in
        // the router's state alone.
        state::AppState s = base;
        s.login_limiter = std::make_shared<auth::SignInLimiter>(5, 15);
        // The key is value-initialised to zeros and gets one fixed byte, so it is the same in
        // every run and a test that calls the mail code directly can build an equal key itself.
        s.master_key = master_key::Key{};
        (*s.master_key)[0] = 7;
        return app::build_api_router(s);
      }};
}

// The false argument turns off parse exceptions: a body that is not JSON becomes a discarded
// value, so the checks on it fail rather than the parser throwing.
json body_of(const RawResponse& r) { return json::parse(r.body, nullptr, false); }

// Without a caller the request carries a default Caller, which is how the routes for people who
// are not signed in (accept-invite, forgot-password, login) are called.
RawResponse send_json(TestServer& s, const std::string& method, const std::string& target,
                      const json& body, const Caller& caller = {}) {
  return s.request(method, target, caller, body.dump());
}

// A group of company default holding admin.users and admin.api_keys that is not named Admin, so
// that its members administer users without counting as administrators.
std::string add_manager(TestServer& s, const std::string& username) {
  // The user starts in Readonly, a group of the default company, and gets the extra rights solely
  // through the second membership added below.
  const std::string id = s.add_user(username, "default", "Readonly");
  // The group has a fixed id and is inserted with OR IGNORE, so a second manager on the same
  // server joins the existing group instead of violating its key. The permission rows below are
  // written the same way.
  auto ok = s.pool().execute(
      "INSERT OR IGNORE INTO groups (id, company_id, name) VALUES ('grp_beheer', 'default', "
      "'Beheer')");
  EXPECT_TRUE(ok);
  for (const char* key : {"admin.users", "admin.api_keys"})
    EXPECT_TRUE(s.pool().execute("INSERT OR IGNORE INTO group_permissions (company_id, group_id, "
                                 "permission_key) VALUES ('default', 'grp_beheer', ?1)",
                                 {key}));
  // This insert has no OR IGNORE: the user is new, so a conflict here would be a real error and
  // should show.
  EXPECT_TRUE(s.pool().execute(
      "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('default', ?1, "
      "'grp_beheer')",
      {id}));
  return id;
}

// Every company has its own groups under the same names, so an id is found by company and name
// together. The company must have been added before, or there is no row to read.
std::string system_group(TestServer& s, const std::string& company, const std::string& name) {
  return users_text(s.pool(), "SELECT id FROM groups WHERE company_id = ?1 AND name = ?2",
                    {company, name});
}

// Points the default company's mail settings at a server on the loopback address. Calling it again
// overwrites the port, which lets a test go from a port that refuses mail to a working server
// halfway through.
void use_mail_server(TestServer& s, std::uint16_t port) {
  for (auto [k, v] : std::map<std::string, std::string>{{"smtp_host", "127.0.0.1"},
                                                       {"smtp_port", std::to_string(port)},
                                                       {"smtp_tls", "none"},
                                                       {"smtp_from", "Korvanta <noreply@example.nl>"}}) {
    auto ok = db::set_setting(s.pool(), "default", k, v, "");
    // ASSERT returns from this helper and not from the test that called it, and it compiles here
    // because the helper returns void. The failure is still recorded for the test.
    ASSERT_TRUE(ok) << ok.error().text();
  }
}

// The test SMTP server reports the body as hex, which keeps non-ASCII text and line ends intact
// inside its JSON. Carriage returns are dropped so that CRLF lines can be split and compared on
// the line feed alone.
std::string mail_text(const json& message) {
  auto bytes = core::hex_decode(message["body_hex"].get<std::string>());
  std::string text(bytes->begin(), bytes->end());
  std::erase(text, '\r');
  return text;
}

std::vector<std::string> mail_lines(const json& message) {
  std::vector<std::string> lines;
  std::string text = mail_text(message);
  // The condition is <= so that the piece after a last line feed counts as a line too: for "a\n"
  // (size 2) the first pass stores "a" and sets start to 2, the second finds no line feed, stores
  // "" and sets start to 3, which ends the loop. Blank lines are kept as well, so the fixed line
  // indexes used by the tests hold.
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// ---- invitation: invite, mail, info, accept, sign in with the chosen password --------------

TEST(AuthUsersHttp, InvitationIsMailedShownAcceptedOnceAndStoredOnlyAsDigest) {
  // The invited address has a non-ASCII domain that is expected on the envelope as raw UTF-8, so
  // this server must offer SMTPUTF8. The tests with plain ASCII addresses do without it.
  testing::SmtpServer mail({"--tls", "none", "--auth", "off", "--smtputf8"});
  // This test ends by signing in through the real login route, which needs the login limiter and
  // master key that these options add.
  TestServer s(users_server_options());
  use_mail_server(s, mail.port());
  // The two trailing slashes are deliberate: the accept_url expected below has a single slash
  // before klant-accept.html, so the route has to strip them all.
  ASSERT_TRUE(db::set_setting(s.pool(), "default", "public_base_url", "https://boek.example//", ""));
  s.add_company("acme", "Acme BV");
  // The setting differs from the company's own name on purpose. The mail's subject must show "Acme
  // Administratie" from the setting, while invite-info must answer "Acme BV" from the company
  // itself.
  ASSERT_TRUE(db::set_setting(s.pool(), "acme", "company_name", "Acme Administratie", ""));
  const Caller admin = s.login(s.add_user("admin", "default", "Admin"));

  // A line break in the address is refused before anything is written.
  auto crlf = send_json(s, "POST", "/api/v1/auth/invite-client",
                        {{"company_id", "acme"}, {"email", "x@y.nl\r\nBcc: z@w.nl"},
                         {"display_name", "X"}}, admin);
  EXPECT_EQ(crlf.status, 400);
  EXPECT_EQ(body_of(crlf)["error_key"], "error.invite.invalid_email");

  // Address and name come in untidy to pin the normalising: the address is trimmed and
  // lower-cased, the non-ASCII Ü included, and the name is trimmed but keeps its capitals.
  auto invited = send_json(s, "POST", "/api/v1/auth/invite-client",
                           {{"company_id", "acme"}, {"email", "  Emile@BÜCHER.nl "},
                            {"display_name", " Émile Dubois "}}, admin);
  ASSERT_EQ(invited.status, 200) << invited.body;
  const json inv = body_of(invited);
  EXPECT_EQ(inv["status"], "invited");
  EXPECT_EQ(inv["mail_status"], "sent");
  const std::string token = inv["token"];
  // An ASSERT, because everything after this point uses the token.
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(inv["accept_url"], "https://boek.example/klant-accept.html?token=" + token);

  // The table holds the token's digest, never the token.
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM user_invites WHERE token = ?1", {token}), 0);
  // Looking the row up by the SHA-256 of the token both proves that the digest is what is stored
  // and checks the normalised address.
  EXPECT_EQ(users_text(s.pool(), "SELECT email FROM user_invites WHERE token = ?1",
                       {core::sha256_hex(token)}),
            "emile@bücher.nl");
  // The invitation's groups are stored as a JSON list of ids (the Klant group when none given).
  EXPECT_EQ(users_text(s.pool(), "SELECT group_ids_json FROM user_invites WHERE token = ?1",
                       {core::sha256_hex(token)}),
            "[\"" + system_group(s, "acme", "Klant") + "\"]");

  auto messages = mail.messages();
  // One message in total also shows that the invitation refused for its line break sent nothing.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["rcpt_tos"], json::array({"emile@bücher.nl"}));
  EXPECT_EQ(messages[0]["subject"], "Acme Administratie — uitnodiging Korvanta klant-portal");
  const auto lines = mail_lines(messages[0]);
  // Guards the fixed index 10 below: the link stands alone on the eleventh line, blank lines
  // counted.
  ASSERT_GT(lines.size(), 11u);
  EXPECT_EQ(lines[0], "Beste Émile Dubois,");
  EXPECT_EQ(lines[10], inv["accept_url"].get<std::string>());

  // Asked without a session, as an invited person has no account yet. The whole document is
  // compared, so an extra field in this open answer would fail the test, and the expiry must be
  // the very value the inviter was given.
  auto info = s.get("/api/v1/auth/invite-info?token=" + token);
  ASSERT_EQ(info.status, 200) << info.body;
  EXPECT_EQ(body_of(info), json::parse(R"({"email":"emile@bücher.nl","display_name":"Émile Dubois",
      "company_name":"Acme BV","expires_at":)" + json(inv["expires_at"]).dump() + "}"));

  // Seven characters are too few. The refusal must not use up the invitation, since the same token
  // is accepted in the next request.
  auto short_pw = send_json(s, "POST", "/api/v1/auth/accept-invite",
                            {{"token", token}, {"password", "1234567"}});
  EXPECT_EQ(body_of(short_pw)["error_key"], "error.invite.password_too_short");

  auto accepted = send_json(s, "POST", "/api/v1/auth/accept-invite",
                            {{"token", token}, {"password", "klant-wachtwoord"}});
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  const json acc = body_of(accepted);
  EXPECT_EQ(acc["status"], "activated");
  EXPECT_EQ(acc["username"], "emile@bücher.nl");
  EXPECT_EQ(acc["company_id"], "acme");
  const std::string uid = acc["user_id"];

  // The account reaches acme as a member of its Klant group, holds no session yet, and its
  // password is the one chosen.
  EXPECT_EQ(users_text(s.pool(), "SELECT company_id FROM user_companies WHERE user_id = ?1", {uid}),
            "acme");
  EXPECT_EQ(users_text(s.pool(), "SELECT group_id FROM user_groups WHERE user_id = ?1", {uid}),
            system_group(s, "acme", "Klant"));
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {uid}), 0);
  auto signed_in = send_json(s, "POST", "/api/v1/auth/login",
                            {{"username", "emile@bücher.nl"}, {"password", "klant-wachtwoord"}});
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  EXPECT_EQ(body_of(signed_in)["user"]["id"], uid);
  EXPECT_EQ(body_of(signed_in)["user"]["companies"], json::array({"acme"}));

  // Once accepted, the invitation is refused both for a second acceptance and for a mere look at
  // it, with the same key. The row must therefore remain with a mark that it was used; a deleted
  // row could not be told from an unknown token.
  for (const auto& again : {send_json(s, "POST", "/api/v1/auth/accept-invite",
                                      {{"token", token}, {"password", "nog-een-keer"}}),
                            s.get("/api/v1/auth/invite-info?token=" + token)}) {
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(body_of(again)["error_key"], "error.invite.already_used");
  }
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM users WHERE username = ?1",
                        {"emile@bücher.nl"}),
            1);
}

TEST(AuthUsersHttp, ConcurrentAcceptancesOfOneInvitationMakeOneAccount) {
  TestServer s;
  s.add_company("acme", "Acme BV");
  // The invitation is written straight into the table, so this test needs no mail server or
  // administrator. The row gets the digest while the requests send the plain token, as with a real
  // invitation.
  const std::string token = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(s.pool().execute(
      "INSERT INTO user_invites (token, company_id, email, display_name, group_ids_json, "
      "expires_at) VALUES (?1, 'acme', 'k@example.nl', 'K', '[]', ?2)",
      {core::sha256_hex(token), core::rfc3339_utc(core::now() + std::chrono::hours(1))}));
  // Each thread writes its own element and the array is read after the joins, so no lock is
  // needed.
  std::array<int, 4> status{};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < status.size(); ++i)
    threads.emplace_back([&, i] {
      status[i] = send_json(s, "POST", "/api/v1/auth/accept-invite",
                            {{"token", token}, {"password", "wachtwoord-" + std::to_string(i)}})
                      .status;
    });
  for (auto& t : threads) t.join();
  // Exactly one winner is required. The status of the three losers is left open here.
  EXPECT_EQ(std::count(status.begin(), status.end(), 200), 1);
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM users WHERE username = 'k@example.nl'"), 1);
  // Counts memberships through the join, so a losing request that got as far as linking the
  // account a second time would show as 2, and an account made without its company as 0.
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM user_companies uc JOIN users u ON "
                                  "u.id = uc.user_id WHERE u.username = 'k@example.nl'"),
            1);
}

// ---- forgot password, mailed code, reset, sessions ---------------------------------------

TEST(AuthUsersHttp, ForgotPasswordMailsACodeThatResetsOnceAndEndsEverySession) {
  testing::SmtpServer mail({"--tls", "none", "--auth", "off"});
  TestServer s;
  use_mail_server(s, mail.port());
  const std::string piet = s.add_user("piet", "default", "Boekhouder");
  // The stored address has capitals and the request below uses other capitals and spaces, so the
  // account is found only if both sides are compared without regard to case. The mail is expected
  // at the lower-cased address.
  ASSERT_TRUE(s.pool().execute("UPDATE users SET email = 'Piet@Example.nl' WHERE id = ?1", {piet}));
  const Caller first = s.login(piet), second = s.login(piet);

  auto known = send_json(s, "POST", "/api/v1/auth/forgot-password", {{"email", " PIET@example.NL "}});
  auto unknown = send_json(s, "POST", "/api/v1/auth/forgot-password", {{"email", "nobody@example.nl"}});
  // The reset mail is sent in the background, after the answer. Without this flush the message
  // count below would depend on timing.
  users::flush_background_mail();
  // The same answer whether or not the address is known.
  ASSERT_EQ(known.status, 200);
  EXPECT_EQ(known.status, unknown.status);
  EXPECT_EQ(known.body, unknown.body);
  EXPECT_EQ(body_of(known)["message"],
            "If the email address is known to us, you will receive a password reset link.");

  auto messages = mail.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["rcpt_tos"], json::array({"piet@example.nl"}));
  const auto lines = mail_lines(messages[0]);
  // Guards the fixed index 6 below, where the code stands alone on its line.
  ASSERT_GT(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Dear piet,");
  const std::string code = lines[6];
  // The 73 characters are two 36-character UUID forms joined by a hyphen: 36 + 1 + 36.
  ASSERT_EQ(code.size(), 73u);
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM password_reset_tokens WHERE token = ?1",
                        {core::sha256_hex(code)}),
            1);
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM password_reset_tokens WHERE token = ?1",
                        {code}),
            0);

  // The code is taken exactly as sent: a trailing space makes it another string with another
  // digest, so it is unknown. The attempt must not use up the real code, which is redeemed further
  // on.
  auto padded = send_json(s, "POST", "/api/v1/auth/reset-password-token",
                          {{"token", code + " "}, {"new_password", "nieuw-geheim"}});
  EXPECT_EQ(padded.status, 401);
  EXPECT_EQ(body_of(padded)["error_key"], "error.auth.invalid_reset_code");

  // The sessions work before the reset and are gone after it.
  EXPECT_EQ(s.get("/api/v1/auth/users", first).status, 403);
  auto reset = send_json(s, "POST", "/api/v1/auth/reset-password-token",
                         {{"token", code}, {"new_password", "nieuw-geheim"}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {piet}), 0);
  EXPECT_EQ(s.get("/api/v1/auth/users", first).status, 401);
  EXPECT_EQ(s.get("/api/v1/auth/users", second).status, 401);
  // The stored hash is checked with the verifier itself, which proves the new password without
  // going through the login route, left out of this server's setup.
  auto verified = auth::verify_password(
      users_text(s.pool(), "SELECT password_hash FROM users WHERE id = ?1", {piet}), "nieuw-geheim");
  ASSERT_TRUE(verified);
  EXPECT_TRUE(*verified);

  // A spent code gets its own key, unlike the padded one above, which means that its row stays in
  // the table marked as used.
  auto twice = send_json(s, "POST", "/api/v1/auth/reset-password-token",
                         {{"token", code}, {"new_password", "nog-anders"}});
  EXPECT_EQ(twice.status, 401);
  EXPECT_EQ(body_of(twice)["error_key"], "error.auth.reset_code_used");

  // Five requests for a code per client address in the window; the sixth is refused and sends
  // nothing.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(send_json(s, "POST", "/api/v1/auth/forgot-password", {{"email", "x@example.nl"}}).status,
              200);
  // The two requests at the start and the three just made fill the count of five, whatever address
  // they named. This one names the known account, so if it were let through it would send a second
  // mail and the last check would catch it.
  auto limited = send_json(s, "POST", "/api/v1/auth/forgot-password", {{"email", "piet@example.nl"}});
  EXPECT_EQ(limited.status, 429);
  users::flush_background_mail();
  EXPECT_EQ(mail.messages().size(), 1u);
}

// However many addresses ask (each within its own count), one account is mailed at most five
// codes an hour, a burst of calls at once included; a code whose mail failed counts for none of
// them. The newest code is the one that works.
TEST(AuthUsersHttp, OneAccountIsMailedAtMostFiveResetCodesAnHour) {
  testing::SmtpServer mail({"--tls", "none", "--auth", "off"});
  TestServer s;
  use_mail_server(s, 1);  // nothing listens: every mail fails
  const std::string piet = s.add_user("piet", "default", "Boekhouder");
  ASSERT_TRUE(s.pool().execute("UPDATE users SET email = 'piet@example.nl' WHERE id = ?1", {piet}));
  // An hour-old code no longer counts.
  ASSERT_TRUE(s.pool().execute(
      "INSERT INTO password_reset_tokens (token, user_id, expires_at, used) VALUES ('old', ?1, ?2, 1)",
      {piet, core::rfc3339_utc(core::now() - std::chrono::seconds(1))}));
  // The key has to be built here because the test calls issue_reset_code itself instead of going
  // through the route; that also avoids the limit per client address.
  master_key::Key key{};
  key[0] = 7;  // the routes' key (users_server_options)
  // Five failed mails equal the hourly maximum. If they counted, the burst below would send
  // nothing; the row count of 1 shows that just the 'old' row inserted above is left.
  for (int i = 0; i < 5; ++i) users::issue_reset_code(s.pool(), key, "piet@example.nl");
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM password_reset_tokens WHERE user_id = ?1",
                        {piet}),
            1);
  use_mail_server(s, mail.port());
  // Eight simultaneous calls against a limit of five: if counting and inserting were not one
  // indivisible step, several threads could see a free place at once and more than five mails
  // would leave.
  std::vector<std::thread> burst;
  for (int i = 0; i < 8; ++i)
    burst.emplace_back([&] { users::issue_reset_code(s.pool(), key, "piet@example.nl"); });
  for (auto& t : burst) t.join();
  users::flush_background_mail();
  EXPECT_EQ(mail.messages().size(), 5u);
  // The 'old' row plus the five mailed codes make 6; the three calls over the limit leave no row.
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM password_reset_tokens WHERE user_id = ?1",
                        {piet}),
            6);
  // The 'old' row was inserted as used, so the one unused row is among the five new codes: issuing
  // a code retires the ones before it.
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM password_reset_tokens WHERE user_id = ?1 "
                                  "AND used = 0",
                        {piet}),
            1);
}

TEST(AuthUsersHttp, OneResetCodeUsedConcurrentlyCompletesOneReset) {
  TestServer s;
  const std::string piet = s.add_user("piet", "default", "Boekhouder");
  // A fixed code in the form the mail carries, two UUIDs joined by a hyphen. The table gets its
  // digest and the requests the plain text.
  const std::string code = "11111111-2222-4333-8444-555555555555-66666666-7777-4888-9999-aaaaaaaaaaaa";
  ASSERT_TRUE(s.pool().execute(
      "INSERT INTO password_reset_tokens (token, user_id, expires_at) VALUES (?1, ?2, ?3)",
      {core::sha256_hex(code), piet, core::rfc3339_utc(core::now() + std::chrono::hours(1))}));
  // Each thread fills its own answer and sends its own password, geheim-0 to geheim-3, so that
  // afterwards the stored hash tells which request really took effect.
  std::array<RawResponse, 4> answers;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      answers[i] = send_json(s, "POST", "/api/v1/auth/reset-password-token",
                             {{"token", code}, {"new_password", "geheim-" + std::to_string(i)}});
    });
  for (auto& t : threads) t.join();
  int winners = 0;
  std::string winning_password;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].status == 200) {
      ++winners;
      winning_password = "geheim-" + std::to_string(i);
    } else {
      // A loser must be told that the code was used, even when it ran at the same moment as the
      // winner. Any other status or key would mean that the race showed through in the answer.
      EXPECT_EQ(answers[i].status, 401);
      EXPECT_EQ(body_of(answers[i])["error_key"], "error.auth.reset_code_used");
    }
  }
  ASSERT_EQ(winners, 1);
  // The answers alone do not prove this: a loser could have written its password before being
  // refused. The hash must match the password of the request that got the 200.
  auto verified = auth::verify_password(
      users_text(s.pool(), "SELECT password_hash FROM users WHERE id = ?1", {piet}),
      winning_password);
  ASSERT_TRUE(verified);
  EXPECT_TRUE(*verified);
}

TEST(AuthUsersHttp, OwnPasswordChangeEndsTheOtherSessionsAndKeepsThisOne) {
  TestServer s;
  const std::string piet = s.add_user("piet", "default", "Boekhouder");
  // The route asks for the current password, so the account is given a known one directly in the
  // table.
  auto hash = auth::hash_password("oud-geheim");
  ASSERT_TRUE(hash);
  ASSERT_TRUE(s.pool().execute("UPDATE users SET password_hash = ?2 WHERE id = ?1", {piet, *hash}));
  // Two sessions of the same user: the change is made through the first, and the second stands for
  // another device.
  const Caller mine = s.login(piet), other = s.login(piet);

  auto wrong = send_json(s, "PUT", "/api/v1/auth/change-own-password",
                         {{"current_password", "fout"}, {"new_password", "nieuw-geheim"}}, mine);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(body_of(wrong)["error_key"], "error.auth.wrong_password");
  // Audit entries are written later than the answer, so they must be flushed before the table is
  // counted.
  audit::flush_deferred();
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM audit_log WHERE action = "
                                  "'change_own_password_failed' AND entity_id = ?1",
                        {piet}),
            1);

  auto changed = send_json(s, "PUT", "/api/v1/auth/change-own-password",
                           {{"current_password", "oud-geheim"}, {"new_password", "nieuw-geheim"}},
                           mine);
  ASSERT_EQ(changed.status, 200) << changed.body;
  // The surviving session must be the one that made the change. The request with the other session
  // then confirms that that one has ended.
  EXPECT_EQ(users_text(s.pool(), "SELECT id FROM sessions WHERE user_id = ?1", {piet}),
            mine.session_id);
  EXPECT_EQ(s.get("/api/v1/auth/users", other).status, 401);

  // Sent with the session that changed the password, so the 200 also shows that it still works.
  // The value is trimmed before it is stored.
  auto locale = send_json(s, "PUT", "/api/v1/auth/change-own-locale", {{"locale", " en-GB "}}, mine);
  ASSERT_EQ(locale.status, 200) << locale.body;
  EXPECT_EQ(body_of(locale)["locale"], "en-GB");
  EXPECT_EQ(users_text(s.pool(), "SELECT locale FROM users WHERE id = ?1", {piet}), "en-GB");
  // 33 characters is over the permitted length.
  auto too_long = send_json(s, "PUT", "/api/v1/auth/change-own-locale",
                            {{"locale", std::string(33, 'x')}}, mine);
  EXPECT_EQ(body_of(too_long)["error_key"], "error.auth.invalid_locale");
}

// ---- the last administrator ---------------------------------------------------------------

TEST(AuthUsersHttp, LastAdministratorCannotBeDeactivatedDeletedOrDemoted) {
  // One row of the table of cases. An empty error_key stands for a change that must succeed;
  // otherwise the answer's key is compared and the database must be unchanged.
  struct Case {
    std::string name;
    // Makes the users of the case beside the manager; answers their ids by name.
    std::function<std::map<std::string, std::string>(TestServer&)> setup;
    // The target may hold a placeholder such as {a}, replaced by the id of the user of that name
    // once the setup has made it.
    std::string method, target;
    std::function<json(TestServer&, std::map<std::string, std::string>&)> body;
    int status;
    std::string error_key;
  };
  auto only_a = [](TestServer& s) {
    return std::map<std::string, std::string>{{"a", s.add_user("a", "default", "Admin")}};
  };
  auto a_and_b = [](TestServer& s) {
    return std::map<std::string, std::string>{{"a", s.add_user("a", "default", "Admin")},
                                              {"b", s.add_user("b", "default", "Admin")}};
  };
  auto a_and_inactive_b = [](TestServer& s) {
    auto ids = std::map<std::string, std::string>{{"a", s.add_user("a", "default", "Admin")},
                                                  {"b", s.add_user("b", "default", "Admin")}};
    // Set directly in the table, because the update route is itself under test and might refuse or
    // do more than this.
    EXPECT_TRUE(s.pool().execute("UPDATE users SET active = 0 WHERE id = ?1", {ids["b"]}));
    return ids;
  };
  // The installation's only administrator beside an administrator of acme alone.
  auto a_and_acme_admin = [](TestServer& s) {
    // x holds the Admin group of acme and nothing in default, so the rule must not count x as a
    // second administrator of the installation.
    return std::map<std::string, std::string>{{"a", s.add_user("a", "default", "Admin")},
                                              {"x", s.add_user("x", "acme", "Admin")}};
  };
  // The installation's only administrator, who administers acme as well beside x.
  auto a_in_both_and_acme_admin = [](TestServer& s) {
    auto ids = std::map<std::string, std::string>{{"a", s.add_user("a", "default", "Admin")},
                                                  {"x", s.add_user("x", "acme", "Admin")}};
    // Administering two companies must not help a: the acme membership outlives the change under
    // test in the demotion case, yet it does not make a an administrator of the installation.
    s.exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('acme', ?1, ?2)",
           {ids["a"], system_group(s, "acme", "Admin")});
    return ids;
  };
  auto none_active = [](TestServer& s) {
    auto ids = std::map<std::string, std::string>{{"a", s.add_user("a", "default", "Admin")},
                                                  {"c", s.add_user("c", "default", "Boekhouder")}};
    EXPECT_TRUE(s.pool().execute("UPDATE users SET active = 0 WHERE id = ?1", {ids["a"]}));
    return ids;
  };
  auto deactivate = [](std::string who) {
    // The name is captured by value, as the returned function runs long after the argument of
    // deactivate is gone.
    return [who](TestServer&, std::map<std::string, std::string>& ids) {
      return json{{"id", ids[who]}, {"active", false}};
    };
  };
  // The last argument lists the companies whose Admin group ids are sent, which need not be the
  // company being changed: ("a", "default", {"acme"}) sends acme's Admin id for default, and such
  // an id must not pass for default's own.
  auto groups = [](std::string who, std::string company, std::vector<std::string> group_of) {
    return [=](TestServer& s, std::map<std::string, std::string>& ids) {
      // Starts as an empty array so that no groups is sent as [] and not as null.
      json list = json::array();
      for (const auto& c : group_of) list.push_back(system_group(s, c, "Admin"));
      return json{{"user_id", ids[who]}, {"company_id", company}, {"groups", list}};
    };
  };
  // A null body marks a request without one; the loop below then sends no JSON at all.
  auto none = [](TestServer&, std::map<std::string, std::string>&) { return json(); };
  // The refusals stand beside close neighbours that must be allowed, so a rule that is too strict
  // fails as well as one that is too loose. For instance, changing c, who is no administrator, has
  // to work even though no administrator is active.
  const std::vector<Case> cases = {
      {"deactivate the only admin", only_a, "PUT", "/api/v1/auth/users/update", deactivate("a"),
       400, "error.auth.last_admin"},
      {"deactivate one of two admins", a_and_b, "PUT", "/api/v1/auth/users/update",
       deactivate("a"), 200, ""},
      {"deactivate the only admin of the installation beside a company admin", a_and_acme_admin,
       "PUT", "/api/v1/auth/users/update", deactivate("a"), 400, "error.auth.last_admin"},
      {"deactivate a user who is no admin while no admin is active", none_active, "PUT",
       "/api/v1/auth/users/update", deactivate("c"), 200, ""},
      {"delete the only active admin", a_and_inactive_b, "DELETE",
       "/api/v1/auth/users/delete?id={a}", none, 400, "error.auth.last_admin_delete"},
      {"delete an inactive admin beside an active one", a_and_inactive_b, "DELETE",
       "/api/v1/auth/users/delete?id={b}", none, 200, ""},
      {"delete one of two admins", a_and_b, "DELETE", "/api/v1/auth/users/delete?id={b}", none,
       200, ""},
      {"take the only admin out of every group", only_a, "PUT", "/api/v1/auth/users/groups",
       groups("a", "default", {}), 400, "error.auth.last_admin_demote"},
      {"give the only admin another company's Admin group id", only_a, "PUT",
       "/api/v1/auth/users/groups", groups("a", "default", {"acme"}), 400,
       "error.auth.last_admin_demote"},
      {"take the installation's admin out beside a company admin", a_and_acme_admin, "PUT",
       "/api/v1/auth/users/groups", groups("a", "default", {}), 400,
       "error.auth.last_admin_demote"},
      {"take the installation's admin out who administers acme too", a_in_both_and_acme_admin,
       "PUT", "/api/v1/auth/users/groups", groups("a", "default", {"acme"}), 400,
       "error.auth.last_admin_demote"},
      {"deactivate the installation's admin who administers acme too", a_in_both_and_acme_admin,
       "PUT", "/api/v1/auth/users/update", deactivate("a"), 400, "error.auth.last_admin"},
      {"delete the installation's admin who administers acme too", a_in_both_and_acme_admin,
       "DELETE", "/api/v1/auth/users/delete?id={a}", none, 400, "error.auth.last_admin_delete"},
      {"keep the only admin in the Admin group", only_a, "PUT", "/api/v1/auth/users/groups",
       groups("a", "default", {"default"}), 200, ""},
      {"demote one of two admins", a_and_b, "PUT", "/api/v1/auth/users/groups",
       groups("b", "default", {}), 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case, because the outcome hangs on how many administrators exist.
    TestServer s;
    // acme must exist before the setup runs, since some cases add users to it or look up its Admin
    // group.
    s.add_company("acme", "Acme BV");
    // The caller may administer users but is in no Admin group, so the request is permitted
    // without adding to the number of administrators.
    const Caller manager = s.login(add_manager(s, "beheerder"));
    auto ids = c.setup(s);
    std::string target = c.target;
    // Puts the ids into the target: {a} is found with its braces and who.size() + 2 = 3 characters
    // are replaced. A user without a placeholder changes nothing.
    for (const auto& [who, id] : ids)
      if (auto at = target.find("{" + who + "}"); at != std::string::npos)
        target.replace(at, who.size() + 2, id);
    const json body = c.body(s, ids);
    // Two counts packed into one number for a single comparison: 2 active users with 3 memberships
    // give 2003. They stay apart as long as there are fewer than 1000 memberships.
    auto before = users_count(s.pool(), "SELECT COUNT(*) FROM users WHERE active = 1") * 1000 +
                  users_count(s.pool(), "SELECT COUNT(*) FROM user_groups");
    auto r = body.is_null() ? s.request(c.method, target, manager)
                            : send_json(s, c.method, target, body, manager);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.error_key.empty()) {
      EXPECT_EQ(body_of(r)["error_key"], c.error_key);
      auto after = users_count(s.pool(), "SELECT COUNT(*) FROM users WHERE active = 1") * 1000 +
                   users_count(s.pool(), "SELECT COUNT(*) FROM user_groups");
      EXPECT_EQ(after, before) << "a refused change left something changed";
    }
  }
}

// ---- user administration: audit entries name the acting administrator --------------------

TEST(AuthUsersHttp, AdministratorPasswordsEndTheUsersSessionsAndAreAudited) {
  TestServer s;
  const std::string admin = s.add_user("admin", "default", "Admin");
  const Caller me = s.login(admin);
  const std::string piet = s.add_user("piet", "default", "Boekhouder");
  const Caller piets = s.login(piet);

  auto empty = send_json(s, "PUT", "/api/v1/auth/users/password",
                         {{"user_id", piet}, {"new_password", ""}}, me);
  EXPECT_EQ(body_of(empty)["error_key"], "error.auth.password_min_length");

  auto reset = send_json(s, "PUT", "/api/v1/auth/users/reset-password", {{"user_id", piet}}, me);
  ASSERT_EQ(reset.status, 200) << reset.body;
  const std::string temporary = body_of(reset)["temporary_password"];
  // 32 hex digits, which is 16 bytes; the decoding below confirms that the text is hex.
  EXPECT_EQ(temporary.size(), 32u);
  EXPECT_TRUE(core::hex_decode(temporary).has_value());
  auto verified = auth::verify_password(
      users_text(s.pool(), "SELECT password_hash FROM users WHERE id = ?1", {piet}), temporary);
  ASSERT_TRUE(verified);
  EXPECT_TRUE(*verified);
  // 401 rather than 403: piet's session has ended, so the request does not get as far as the
  // permission check.
  EXPECT_EQ(s.get("/api/v1/auth/users", piets).status, 401);

  // The administrator's own password through this route keeps the session it came with.
  const Caller my_other = s.login(admin);
  auto own = send_json(s, "PUT", "/api/v1/auth/users/password",
                       {{"user_id", admin}, {"new_password", "acht-bytes"}}, me);
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(s.get("/api/v1/auth/users", me).status, 200);
  EXPECT_EQ(s.get("/api/v1/auth/users", my_other).status, 401);

  auto header_smuggling = send_json(s, "PUT", "/api/v1/auth/users/update",
                                    {{"id", piet}, {"email", "p@example.nl\nBcc: x@y.nl"}}, me);
  EXPECT_EQ(body_of(header_smuggling)["error_key"], "error.user.invalid_email");
  auto update = send_json(s, "PUT", "/api/v1/auth/users/update",
                          {{"id", piet}, {"display_name", "Piet P."}, {"email", "p@example.nl"}}, me);
  ASSERT_EQ(update.status, 200);
  // The answer counts the three entries as sent, while the table ends with one row: the repeated
  // "default" is stored once and the unknown "nope" not at all.
  auto companies = send_json(s, "PUT", "/api/v1/auth/users/companies",
                             {{"user_id", piet}, {"companies", {"default", "default", "nope"}}}, me);
  ASSERT_EQ(companies.status, 200);
  EXPECT_EQ(body_of(companies)["companies"], 3);
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM user_companies WHERE user_id = ?1", {piet}), 1);
  auto deleted = s.request("DELETE", "/api/v1/auth/users/delete?id=" + piet, me);
  ASSERT_EQ(deleted.status, 200);

  audit::flush_deferred();
  // One action for each change made above. The entries belong to company 'system' and must carry
  // the administrator's id as the acting user, not the id of the user who was changed.
  for (const char* action : {"admin_reset_password", "password_changed", "update", "set_companies",
                             "delete"}) {
    SCOPED_TRACE(action);
    EXPECT_GE(users_count(s.pool(), "SELECT COUNT(*) FROM audit_log WHERE company_id = 'system' "
                                    "AND action = ?1 AND user_id = ?2",
                          {action, admin}),
              1);
  }
}

TEST(AuthUsersHttp, DeactivationEndsTheUsersSessionsForGood) {
  TestServer s;
  const Caller me = s.login(s.add_user("admin", "default", "Admin"));
  const std::string piet = s.add_user("piet", "default", "Boekhouder");
  const Caller piets = s.login(piet);
  // Shows that the session works at first, so that the 401 at the end is due to the deactivation.
  ASSERT_EQ(s.get("/api/v1/auth/me", piets).status, 200);
  // Deactivates and then activates again. The second step matters: if the session were merely
  // refused while the user is inactive, it would come back to life here.
  for (bool active : {false, true}) {
    auto r = send_json(s, "PUT", "/api/v1/auth/users/update", {{"id", piet}, {"active", active}}, me);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Active again, yet the session of before the deactivation stays ended.
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {piet}), 0);
  EXPECT_EQ(s.get("/api/v1/auth/me", piets).status, 401);
  // The administrator's own session is untouched by ending those of another user.
  EXPECT_EQ(s.get("/api/v1/auth/me", me).status, 200);
}

TEST(AuthUsersHttp, CreatedUsersAreListedWithCompaniesAndGroups) {
  TestServer s;
  s.add_company("acme", "Acme BV");
  // The capital in the name is what tests the order of the list: 'A' sorts before 'a' by byte
  // value.
  const Caller me = s.login(s.add_user("Admin", "default", "Admin"));
  const std::string g = system_group(s, "default", "Boekhouder");
  auto no_groups = send_json(s, "POST", "/api/v1/auth/users",
                             {{"username", "anna"}, {"password", "lang-genoeg"}, {"display_name", "Anna"}}, me);
  EXPECT_EQ(body_of(no_groups)["error_key"], "error.user.groups_required");
  // The companies include one that does not exist, which is left out without failing the request,
  // and the one group id belongs to default although acme is given too.
  auto created = send_json(s, "POST", "/api/v1/auth/users",
                           {{"username", "anna"}, {"password", "lang-genoeg"}, {"display_name", "Anna"},
                            {"companies", {"default", "acme", "nope"}}, {"groups", {g}}}, me);
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = body_of(created)["id"];

  auto list = s.get("/api/v1/auth/users", me);
  ASSERT_EQ(list.status, 200);
  const json items = body_of(list)["items"];
  // Two users, the administrator and one anna, so the attempt without groups left no account
  // behind.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["username"], "Admin");  // byte order: capitals first
  const json& anna = items[1];
  EXPECT_EQ(anna["id"], id);
  // An address that was not given is listed as null, not as an empty string.
  EXPECT_EQ(anna["email"], nullptr);
  auto companies = anna["companies"].get<std::vector<std::string>>();
  // Sorted here because the test does not depend on the order in which the companies are listed.
  std::sort(companies.begin(), companies.end());
  EXPECT_EQ(companies, (std::vector<std::string>{"acme", "default"}));
  // The group id of default written for acme names no group there and is not listed.
  EXPECT_EQ(anna["groups"], json::parse(R"([{"id":")" + g +
                                        R"(","name":"Boekhouder","company_id":"default"}])"));
  // Searches the raw body, so a hash under any user or at any depth would be found.
  EXPECT_EQ(list.body.find("password_hash"), std::string::npos);
}

// ---- API keys -----------------------------------------------------------------------------

TEST(AuthUsersHttp, ApiKeysAreCreatedListedRevokedAndAudited) {
  TestServer s;
  s.add_company("acme", "Acme BV");
  const std::string admin = s.add_user("admin", "default", "Admin");
  const Caller me = s.login(admin);
  const std::string manager = add_manager(s, "beheerder");
  const Caller mgr = s.login(manager);
  const std::string piet = s.add_user("piet", "default", "Boekhouder");

  // The key of a refusal is read from the field "error" in these cases; an empty one means that
  // just the status is checked.
  struct Refusal {
    std::string name;
    Caller caller;
    json body;
    int status;
    std::string error;
  };
  // The manager holds admin.api_keys and so reaches the route, which isolates the further rules: a
  // key for someone else takes an administrator, and even an administrator cannot give a key for a
  // company its user cannot reach. Without a user_id the key is for the caller.
  const std::vector<Refusal> refusals = {
      {"a key for another user by a holder who is no administrator", mgr,
       {{"name", "k"}, {"company_id", "default"}, {"user_id", piet}}, 403, "error.access_denied.admin_only"},
      {"a key for a company its user cannot reach", me,
       {{"name", "k"}, {"company_id", "acme"}, {"user_id", piet}}, 403, "error.access_denied.company"},
      {"the holder's own key for a company the holder cannot reach", mgr,
       {{"name", "k"}, {"company_id", "acme"}}, 403, "error.access_denied.company"},
      {"a company that does not exist", me, {{"name", "k"}, {"company_id", "nope"}}, 400, ""},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    auto answer = send_json(s, "POST", "/api/v1/auth/api-keys", r.body, r.caller);
    EXPECT_EQ(answer.status, r.status) << answer.body;
    if (!r.error.empty()) {
      EXPECT_EQ(body_of(answer)["error"], r.error);
    }
  }
  // Checked once after all refusals: none of them may have left a row.
  EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM api_keys"), 0);

  auto created = send_json(s, "POST", "/api/v1/auth/api-keys",
                           {{"name", "boekhoudkoppeling"}, {"company_id", "default"}, {"user_id", piet}}, me);
  ASSERT_EQ(created.status, 200) << created.body;
  const json c = body_of(created);
  const std::string key = c["api_key"], id = c["id"];
  ASSERT_EQ(key.size(), 73u);
  // The first eight characters are kept beside the key's row; 73 is again two UUIDs and a hyphen.
  EXPECT_EQ(users_text(s.pool(), "SELECT key_prefix FROM api_keys WHERE id = ?1", {id}),
            key.substr(0, 8));
  // The key belongs to the user it was made for, not to the administrator who made it.
  EXPECT_EQ(users_text(s.pool(), "SELECT user_id FROM api_keys WHERE id = ?1", {id}), piet);

  auto list = s.get("/api/v1/auth/api-keys?company_id=default", me);
  ASSERT_EQ(list.status, 200);
  const json items = body_of(list)["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["username"], "piet");
  EXPECT_EQ(items[0]["active"], true);
  // The list must not give away even the stored prefix, which also rules out the whole key
  // appearing in it.
  EXPECT_EQ(list.body.find(key.substr(0, 8)), std::string::npos);

  // The key admits its requests until it is revoked (the route itself wants a session).
  Caller by_key;
  by_key.api_key = key;
  auto before = s.get("/api/v1/auth/users", by_key);
  EXPECT_EQ(body_of(before)["error_key"], "error.auth.invalid_session");
  auto revoked = s.request("DELETE", "/api/v1/auth/api-keys/revoke?id=" + id, me);
  ASSERT_EQ(revoked.status, 200);
  EXPECT_EQ(body_of(revoked)["status"], "revoked");
  auto after = s.get("/api/v1/auth/users", by_key);
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(after.body.find("invalid_session"), std::string::npos);
  // Revoking keeps the row: the key is still listed, now as inactive.
  EXPECT_EQ(body_of(s.get("/api/v1/auth/api-keys", me))["items"][0]["active"], false);

  audit::flush_deferred();
  for (const char* action : {"create", "revoke"}) {
    SCOPED_TRACE(action);
    // Exactly one entry each, filed under the company of the key and not under 'system' as for
    // user changes, with the administrator who acted and not piet, the key's user.
    EXPECT_EQ(users_count(s.pool(), "SELECT COUNT(*) FROM audit_log WHERE company_id = 'default' "
                                    "AND entity_type = 'api_key' AND entity_id = ?1 AND "
                                    "action = ?2 AND user_id = ?3",
                          {id, action, admin}),
              1);
  }
}

}  // namespace
}  // namespace korvanta
