// The mail routes over real HTTP on a real database file, against a real SMTP server: the
// answers and the mails of both routes, the client's own mistakes, who may name a recipient,
// and the allowance the two routes share.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "db/settings_store.h"
#include "email/weekly_summary.h"
#include "testing/bookings.h"
#include "testing/smtp_server.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Two callers with different standing: admin_ is an administrator of company default, boek_ a
// bookkeeper of company A. No recipient address is stored here, so a test that wants a mail sent
// saves one first or has the caller name one.
class EmailRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    admin_ = server_.login(server_.add_user("admin", "default", "Admin"));
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('A', '1100', 'Bank', 'Balance'), ('A', '8000', 'Omzet', 'ProfitLoss')");
    server_.exec(
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
        "('A', 'MEMO', 'Memoriaal', 'Memorial')");
    // Period 3 of 2024, and a booking dated in last week (the week before today's).
    const std::string last_week = email::previous_week(core::today_local()).first.to_string();
    // Both bookings are in fiscal year 2024 but in different periods. The monthly statement of
    // March goes by period and finds the first; the weekly summary goes by date and finds the
    // second. So both report 1500.00 once, and a total of 3000.00 would mean a booking was picked
    // wrongly.
    for (auto [id, date, period] :
         {std::tuple{1, std::string("2024-03-15"), 3}, std::tuple{2, last_week, 6}}) {
      // The credit on 8000 is the revenue the mails show. Account 1100 is a balance account, so
      // its line stays out of the profit and loss figures.
      testing::seed_booking(
          server_.pool(),
          {.company = "A", .id = id, .date = date, .description = "b", .period = period,
           .fiscal_year = 2024,
           .lines = {{.account = "8000", .amount = "1500.00", .side = "Credit", .description = "r"},
                     {.account = "1100", .amount = "1500.00", .description = "r"}}});
    }
    // The SMTP settings are saved for company default while the tests send for A, so sending also
    // depends on A falling back on them. The port is known only once mail_ runs and is read from
    // it.
    setting("default", "smtp_host", "127.0.0.1");
    setting("default", "smtp_port", std::to_string(mail_.port()));
    setting("default", "smtp_tls", "none");
  }
  // ASSERT_TRUE leaves just this helper, not the test that called it; the failure is still
  // recorded.
  void setting(const std::string& company, const std::string& key, const std::string& value) {
    ASSERT_TRUE(db::set_setting(server_.pool(), company, key, value));
  }
  // Turns the hex text back into bytes, two digits at a time, then drops the CR of each CRLF so
  // that expectations can use plain newlines. For example 410d0a becomes A, CR, LF and ends as A
  // and a newline.
  static std::string body_of(const json& message) {
    const std::string hex = message["body_hex"];
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }
  RawResponse monthly(const std::string& body, const Caller& who) {
    return server_.post("/api/v1/email/send-monthly-pl?company_id=A", body, who);
  }
  RawResponse weekly(const std::string& body, const Caller& who) {
    return server_.post("/api/v1/email/send-weekly-summary?company_id=A", body, who);
  }
  // "status error_key" of an answer; for a refusal whose key is its kind, the text too.
  static std::string outcome(const RawResponse& r) {
    // Parsing without exceptions lets a body that is not JSON through as a discarded value. That
    // is no object, so the next line returns it as raw text behind the status.
    json j = json::parse(r.body, nullptr, false);
    if (r.status == 200 || !j.is_object()) return std::to_string(r.status) + " " + r.body;
    std::string out = std::to_string(r.status) + " " + j.value("error_key", std::string());
    if (r.status == 403 || r.status == 429) out += " " + j.value("error", std::string());
    return out;
  }

  // Declared before server_, so it is destroyed after it: the mail server outlives the application
  // that sends to it.
  testing::SmtpServer mail_{{}};
  TestServer server_;
  Caller admin_, boek_;
};

TEST_F(EmailRoutes, MonthlyStatementGoesToTheAccountant) {
  setting("A", "accountant_email", "acc@example.nl");
  RawResponse r = monthly(R"({"company_id":"A","year":2024,"month":3})", boek_);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"sent","to":"acc@example.nl"})");
  auto sent = mail_.messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["to"], "acc@example.nl");
  // The subject ends in the company's id A, not in the name A BV given to add_company; this test
  // stores no company_name setting.
  EXPECT_EQ(sent[0]["subject"], "Winst & Verlies maart 2024 — A");
  // The whole text is compared, so column widths and blank lines count too. A section without
  // accounts, here the costs, still gets its total line with 0,00.
  EXPECT_EQ(body_of(sent[0]),
            "Beste,\n\nHierbij de Winst & Verliesrekening voor maart 2024.\n\nOPBRENGSTEN\n"
            "-----------\n"
            "  8000      Omzet                                     €     1.500,00\n"
            "  Totaal opbrengsten                                  €     1.500,00\n\n"
            "KOSTEN\n------\n"
            "  Totaal kosten                                       €         0,00\n\n"
            "RESULTAAT (winst)                                   €     1.500,00\n\n\n"
            "Automatisch verzonden door Korvanta.\n");
}

TEST_F(EmailRoutes, WeeklySummaryGoesToTheSummaryRecipientAndSetsTheMarker) {
  setting("A", "company_name", "A BV");
  setting("A", "accountant_email", "acc@example.nl");
  setting("A", "weekly_summary_recipient", "week@example.nl");
  // An empty "to" counts as none given. With both addresses saved, the summary's own recipient
  // goes before the accountant.
  RawResponse r = weekly(R"({"company_id":"A","to":""})", boek_);
  EXPECT_EQ(r.body, R"({"status":"sent","to":"week@example.nl"})");
  auto sent = mail_.messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["to"], "week@example.nl");
  const std::string body = body_of(sent[0]);
  EXPECT_NE(body.find("  Aantal boekingen        : 1\n"), std::string::npos) << body;
  EXPECT_NE(body.find("  Opbrengsten             : € 1.500,00\n"), std::string::npos) << body;
  EXPECT_NE(body.find("  Resultaat (winst)       : € 1.500,00\n"), std::string::npos) << body;
  // Checks that the marker row exists, not which time it holds.
  EXPECT_EQ(testing::count(server_.pool(),
                           "SELECT COUNT(*) FROM settings WHERE company_id = 'A' AND key = "
                           "'weekly_summary_last_sent_at'"),
            1);
}

TEST_F(EmailRoutes, ClientMistakesAnswer400AndSendFailures500) {
  struct Case {
    std::string route, body, outcome;
  };
  // These run while no recipient is saved. Month 13 therefore gets the recipient's refusal and not
  // error.invalid_month, which shows the order of the two checks.
  const std::vector<Case> before = {
      // No recipient comes first.
      {"monthly", R"({"company_id":"A","year":2024,"month":13})", "400 error.validation"},
      {"weekly", R"({"company_id":"A"})", "400 error.weekly_summary.no_recipient"},
      // A recipient must be one mailbox.
      {"monthly", R"({"company_id":"A","year":2024,"month":3,"to":"a@x.nl, b@y.nl"})",
       "400 error.invalid_email"},
  };
  for (const auto& c : before)
    EXPECT_EQ(outcome(c.route == "monthly" ? monthly(c.body, boek_) : weekly(c.body, boek_)),
              c.outcome)
        << c.body;
  // error.validation is a general key, so the text is read as well to be sure that the recipient,
  // not the month, was refused.
  RawResponse none = monthly(R"({"company_id":"A","year":2024,"month":13})", boek_);
  EXPECT_NE(none.body.find("accountant_email is not configured"), std::string::npos) << none.body;

  // With a recipient saved the month check is reached. 0 and 13 are the values just outside the
  // valid range, and the answer gives the month back as a string.
  setting("A", "accountant_email", "acc@example.nl");
  for (int month : {0, 13}) {
    RawResponse r =
        monthly(R"({"company_id":"A","year":2024,"month":)" + std::to_string(month) + "}", boek_);
    EXPECT_EQ(outcome(r), "400 error.invalid_month") << r.body;
    EXPECT_NE(r.body.find(R"("error_params":{"month":")" + std::to_string(month) + "\"}"),
              std::string::npos)
        << r.body;
  }
  // A month outside a byte is the body reader's refusal.
  EXPECT_EQ(monthly(R"({"company_id":"A","year":2024,"month":256})", boek_).status, 422);

  // An empty host makes sending fail after the request itself was accepted. The weekly call has no
  // recipient of its own here; that it gets a storage error and not no_recipient shows that it
  // falls back on the accountant's address.
  setting("default", "smtp_host", "");
  EXPECT_EQ(outcome(monthly(R"({"company_id":"A","year":2024,"month":3})", boek_)),
            "500 error.storage");
  EXPECT_EQ(outcome(weekly(R"({"company_id":"A"})", boek_)), "500 error.storage");
  EXPECT_TRUE(mail_.messages().empty());
}

TEST_F(EmailRoutes, OnlyASettingsAdministratorNamesAnyRecipient) {
  setting("A", "accountant_email", "acc@example.nl");
  setting("A", "weekly_summary_recipient", "week@example.nl");
  struct Case {
    std::string route, to;
    bool admin;
    std::string outcome;
  };
  // The bookkeeper may name saved addresses only, and which ones depends on the route: the monthly
  // one takes the accountant's but refuses the summary's, the weekly one takes both. The
  // administrator may name an address that is saved nowhere.
  for (const Case& c : std::vector<Case>{
           {"monthly", "elders@example.org", false,
            "403 error.access_denied error.access_denied.admin_only"},
           {"weekly", "elders@example.org", false,
            "403 error.access_denied error.access_denied.admin_only"},
           {"monthly", "week@example.nl", false,
            "403 error.access_denied error.access_denied.admin_only"},
           {"monthly", "acc@example.nl", false, "200"},
           {"weekly", "week@example.nl", false, "200"},
           {"weekly", "acc@example.nl", false, "200"},
           {"monthly", "elders@example.org", true, "200"},
           {"weekly", "Elders <elders@example.org>", true, "200"},
       }) {
    const Caller& who = c.admin ? admin_ : boek_;
    RawResponse r =
        c.route == "monthly"
            ? monthly(R"({"company_id":"A","year":2024,"month":3,"to":")" + c.to + "\"}", who)
            : weekly(R"({"company_id":"A","to":")" + c.to + "\"}", who);
    // outcome() puts the body behind a 200, so the answer is cut to the length of the expected
    // text: a success is compared on "200" alone.
    EXPECT_EQ(outcome(r).substr(0, c.outcome.size()), c.outcome) << c.route << " " << c.to;
  }
  std::vector<std::string> to;
  for (const auto& m : mail_.messages()) to.push_back(m["to"]);
  // Five mails for the five accepted cases, in their order; the three refusals sent nothing. The
  // last recipient keeps its display name.
  EXPECT_EQ(to, (std::vector<std::string>{"acc@example.nl", "week@example.nl", "acc@example.nl",
                                          "elders@example.org", "Elders <elders@example.org>"}));
}

// The address saved for company default serves every company that has none of its own, for
// sending and for who may name it; a company's own row, even an empty one, holds for it.
TEST_F(EmailRoutes, RecipientsSavedForDefaultServeEveryCompany) {
  setting("default", "accountant_email", "kantoor@example.nl");
  EXPECT_EQ(monthly(R"({"company_id":"A","year":2024,"month":3})", boek_).body,
            R"({"status":"sent","to":"kantoor@example.nl"})");
  // Naming the default company's address is no 403 for a bookkeeper of A: the permission check
  // uses the same fallback as the sending.
  EXPECT_EQ(
      monthly(R"({"company_id":"A","year":2024,"month":3,"to":"kantoor@example.nl"})", boek_).body,
      R"({"status":"sent","to":"kantoor@example.nl"})");
  setting("default", "weekly_summary_recipient", "week@kantoor.nl");
  EXPECT_EQ(weekly(R"({"company_id":"A"})", boek_).body,
            R"({"status":"sent","to":"week@kantoor.nl"})");
  EXPECT_EQ(weekly(R"({"company_id":"A","to":"week@kantoor.nl"})", boek_).status, 200);
  // The empty row of A hides the address of default instead of falling through to it, so the call
  // is refused and adds no fifth mail below.
  setting("A", "accountant_email", "");
  EXPECT_NE(monthly(R"({"company_id":"A","year":2024,"month":3})", boek_)
                .body.find("accountant_email is not configured"),
            std::string::npos);
  std::vector<std::string> to;
  for (const auto& m : mail_.messages()) to.push_back(m["to"]);
  EXPECT_EQ(to, (std::vector<std::string>{"kantoor@example.nl", "kantoor@example.nl",
                                          "week@kantoor.nl", "week@kantoor.nl"}));
}

TEST_F(EmailRoutes, BothRoutesShareOneAllowance) {
  // Twenty refused months use up the caller's allowance across both routes.
  for (int i = 0; i < 20; ++i) {
    // Ten weekly and ten monthly calls in turn. No recipient is saved yet, so they end in a 400,
    // and a refused call still counts against the allowance.
    RawResponse r = i % 2 ? monthly(R"({"company_id":"A","year":2024,"month":0})", boek_)
                          : weekly(R"({"company_id":"A"})", boek_);
    ASSERT_EQ(r.status, 400) << i << r.body;
  }
  // Saved only after the loop, since the weekly calls in it would otherwise have sent mails. Now
  // both requests are valid and the allowance alone can stop them.
  setting("A", "accountant_email", "acc@example.nl");
  EXPECT_EQ(outcome(weekly(R"({"company_id":"A"})", boek_)),
            "429 error.rate_limited error.export.rate_limited");
  EXPECT_EQ(outcome(monthly(R"({"company_id":"A","year":2024,"month":3})", boek_)),
            "429 error.rate_limited error.export.rate_limited");
  EXPECT_TRUE(mail_.messages().empty());
  // Another caller has an allowance of its own.
  EXPECT_EQ(weekly(R"({"company_id":"A"})", admin_).status, 200);
}

}  // namespace
}  // namespace korvanta
