// The budget routes over real HTTP on a real database file: the grid (save, bulk with its
// rollback, delete, copy), the variance against posted lines, and the overrun alert mail
// against a real SMTP server on loopback, with the guards of each route.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "testing/smtp_server.h"
#include "testing/database.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Fixture for the budget routes: every test gets its own server object holding company A, a small
// chart of accounts and three callers with different rights. Helpers such as post and grid go
// through HTTP, while exec, setting and book write straight to the database and so can place
// values the routes would refuse. Accounts 7777 and 9999 are missing from the chart, which the
// variance test depends on.
class BudgetRoutes : public ::testing::Test {
 protected:
  BudgetRoutes() {
    server_.add_company("A", "A BV");
    server_.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('A', '8000', 'Omzet', 'ProfitLoss'), ('A', '4000', 'Huur', 'ProfitLoss'), "
        "('A', '200', 'Inventaris', 'Balance'), ('A', '1000', 'Kas', 'Balance'), "
        "('A', '1100', 'Bank', 'Balance')");
    // OR IGNORE keeps this working whether or not the company already has a MEMO journal.
    server_.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                 "VALUES ('A', 'MEMO', 'Memoriaal', 'Memorial')");
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
    klant_ = server_.login(server_.add_user("klant", "A", "Klant"));
    api_ = server_.api_key(server_.add_user("machine", "A", "Api"), "A");
  }

  // The company goes in the query string here, and the tests put it in the JSON body as well.
  RawResponse post(const std::string& path, const json& body, const Caller& who) {
    return server_.post("/api/v1/budgets" + path + "?company_id=A", body.dump(), who);
  }
  // Uses EXPECT because gtest's ASSERT macros need a void function. Parsing with exceptions off
  // turns a non-JSON body into a discarded value, so the status failure is reported before the
  // caller's comparison fails.
  static json ok(const RawResponse& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }
  // Returns an empty string both for a success and for an error without an error_key, so comparing
  // with "" proves only that no key was sent.
  static std::string key_of(const RawResponse& r) {
    auto b = json::parse(r.body, nullptr, false);
    return b.is_object() ? b.value("error_key", "") : "";
  }
  // Reads as the client user, so each call also exercises the read right of a caller who may not
  // write.
  json grid(int year) {
    return ok(server_.get("/api/v1/budgets?company_id=A&year=" + std::to_string(year), klant_));
  }
  // OR REPLACE lets a test change the same setting halfway through, as the start month loop does.
  // The SMTP settings are stored under company "default", the others under A.
  void setting(const std::string& key, const std::string& value,
               const std::string& company = "A") {
    server_.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                 {company, key, value});
  }
  // One booking of lines (account, side, amount, base amount or "").
  struct Line {
    // An empty base means the line has no base amount; book turns it into nullopt.
    std::string account, side, amount, base;
  };
  // The date is the same for every booking, even those of 2024 or period 13. What the reports
  // count therefore follows from the period and fiscal year given here, not from the date. Passing
  // 0 for posted makes a held booking.
  void book(int id, int year, int period, const std::vector<Line>& lines, int posted = 1) {
    testing::SeedBooking b{.company = "A", .id = id, .date = "2025-01-15", .description = "b",
                           .period = period, .fiscal_year = year, .posted = posted != 0};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .base_amount = l.base.empty() ? std::nullopt
                                                       : std::optional<std::string>(l.base),
                         .description = "r"});
    testing::seed_booking(server_.pool(), b);
  }

  TestServer server_;
  Caller boek_, klant_, api_;
};

TEST_F(BudgetRoutes, SavingDeletingAndTheGuardsOfTheGrid) {
  EXPECT_EQ(grid(2025), (json{{"year", 2025}, {"items", json::array()}}));
  // With no note given the field is left out of the body altogether, rather than sent as null.
  auto save = [&](int month, const std::string& amount, const json& note = nullptr) {
    json body = {{"company_id", "A"}, {"fiscal_year", 2025}, {"account_id", "4000"},
                 {"month", month}, {"amount", amount}};
    if (!note.is_null()) body["note"] = note;
    return post("", body, boek_);
  };
  EXPECT_EQ(ok(save(3, "1250.00", "eerste")), (json{{"status", "saved"}}));
  EXPECT_EQ(ok(save(3, "-75.5")), (json{{"status", "saved"}}));  // the note is cleared
  EXPECT_EQ(ok(save(12, "1250")), (json{{"status", "saved"}}));
  // Month 3 was saved twice and appears once, with the second amount and no note: a save replaces
  // the whole cell. Amounts come back as the text that was sent, so "1250" gains no decimals.
  EXPECT_EQ(grid(2025)["items"],
            (json{{{"account_id", "4000"}, {"month", 3}, {"amount", "-75.5"}, {"note", nullptr}},
                  {{"account_id", "4000"}, {"month", 12}, {"amount", "1250"}, {"note", nullptr}}}));

  // The two values just outside the range 1 to 12. The month comes back in error_params as a
  // string, hence the to_string.
  for (int month : {0, 13}) {
    RawResponse r = save(month, "1");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(key_of(r), "error.invalid_month");
    EXPECT_EQ(json::parse(r.body)["error_params"]["month"], std::to_string(month));
  }
  // An empty amount is an error here, whereas the bulk route takes a blank one as a deletion. None
  // of these may leave a row for month 4, or the count at the end of the test would be off.
  for (std::string bad : {"", " 5", "1,50", "abc"}) {
    RawResponse r = save(4, bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_NE(r.body.find("invalid amount: "), std::string::npos) << r.body;
  }
  // An amount sent as a number is refused by the body reader before any guard.
  RawResponse number = post("", {{"company_id", "A"}, {"fiscal_year", 2025},
                                  {"account_id", "4000"}, {"month", 4}, {"amount", 5}},
                            boek_);
  EXPECT_EQ(number.status, 422);

  // Reading needs report.view (the client has it, so has the API key); writing ledger.manage.
  EXPECT_EQ(key_of(save(5, "1")), "");
  EXPECT_EQ(key_of(post("", {{"company_id", "A"}, {"fiscal_year", 2025}, {"account_id", "1"},
                               {"month", 5}, {"amount", "1"}},
                         klant_)),
            "error.permission_denied");
  EXPECT_EQ(server_.get("/api/v1/budgets?company_id=A&year=2025", api_).status, 200);
  // Without a caller the answer is 401, distinct from the permission error given to a known user
  // who lacks the right.
  EXPECT_EQ(server_.get("/api/v1/budgets?company_id=A&year=2025").status, 401);
  EXPECT_EQ(key_of(server_.request("DELETE",
                                   "/api/v1/budgets/delete?company_id=A&fiscal_year=2025&"
                                   "account_id=4000&month=3",
                                   klant_)),
            "error.permission_denied");

  // The second round finds nothing left to delete and must still answer "deleted", so repeating a
  // delete is harmless.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(ok(server_.request("DELETE",
                                 "/api/v1/budgets/delete?company_id=A&fiscal_year=2025&"
                                 "account_id=4000&month=3",
                                 boek_)),
              (json{{"status", "deleted"}}));
  EXPECT_EQ(grid(2025)["items"].size(), 2u);  // months 5 and 12
}

TEST_F(BudgetRoutes, BulkSavesInOneTransactionAndRollsBackOnABadAmount) {
  auto bulk = [&](const json& items) {
    return post("/bulk", {{"company_id", "A"}, {"fiscal_year", 2025}, {"items", items}}, boek_);
  };
  // Puts a value in month 6 so that the blank amount in the next call has a cell to remove.
  ASSERT_EQ(ok(bulk(json::array({{{"account_id", "4000"}, {"month", 6}, {"amount", "10"}}}))),
            (json{{"status", "saved"}, {"count", 1}}));
  // Month 13 is skipped here instead of failing the call, as it would in a single save. Month 5
  // comes twice and the last amount and note win, and the blank amount removes month 6. The count
  // is 2 although only one cell remains, so it is not the number of rows in the grid.
  EXPECT_EQ(ok(bulk(json::array({{{"account_id", "4000"}, {"month", 13}, {"amount", "1"}},
                                  {{"account_id", "4000"}, {"month", 5}, {"amount", "100"}},
                                  {{"account_id", "4000"}, {"month", 5}, {"amount", "200"},
                                   {"note", "laatste"}},
                                  {{"account_id", "4000"}, {"month", 6}, {"amount", "  "}}}))),
            (json{{"status", "saved"}, {"count", 2}}));
  const json before = grid(2025);
  EXPECT_EQ(before["items"], (json{{{"account_id", "4000"}, {"month", 5}, {"amount", "200"},
                                    {"note", "laatste"}}}));

  // The order matters: a valid insert and a deletion of month 5 come before the bad amount.
  // Comparing the grid with the earlier copy then shows that both were undone; without the shared
  // transaction, account 8000 would have appeared and month 5 would be gone.
  RawResponse bad = bulk(json::array({{{"account_id", "8000"}, {"month", 1}, {"amount", "1"}},
                                      {{"account_id", "4000"}, {"month", 5}, {"amount", ""}},
                                      {{"account_id", "8000"}, {"month", 2}, {"amount", "x"}}}));
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("invalid amount: "), std::string::npos);
  EXPECT_EQ(grid(2025), before);
  EXPECT_EQ(ok(bulk(json::array())), (json{{"status", "saved"}, {"count", 0}}));
}

TEST_F(BudgetRoutes, CopyScalesRoundsAndKeepsOrReplacesTheTarget) {
  // Written by SQL because the save route refuses "abc". The two amounts ending in half a cent
  // tell the rounding rules apart, and the 2025 row is the existing cell that the first copy must
  // leave alone.
  server_.exec("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount, note) "
               "VALUES ('A', 2024, '4000', 1, '100', 'n1'), ('A', 2024, '4000', 2, '0.125', NULL), "
               "('A', 2024, '4000', 3, '0.135', NULL), ('A', 2024, '4000', 4, 'abc', NULL), "
               "('A', 2025, '4000', 1, '7', 'blijft')");
  // update overwrites equal keys, so extra can add fields or replace the defaults.
  auto copy = [&](const json& extra) {
    json body = {{"company_id", "A"}, {"source_year", 2024}, {"target_year", 2025}};
    body.update(extra);
    return post("/copy-from", body, boek_);
  };
  RawResponse same = post("/copy-from", {{"company_id", "A"}, {"source_year", 2024},
                                         {"target_year", 2024}},
                          boek_);
  EXPECT_EQ(same.status, 400);
  EXPECT_EQ(json::parse(same.body)["error"], "source_year and target_year must differ");
  EXPECT_NE(copy({{"multiplier", "1.0.5"}}).body.find("invalid multiplier: "), std::string::npos);

  // Without overwrite the existing cell stays and is not counted; blanks multiply by 1.
  EXPECT_EQ(ok(copy({{"multiplier", "  "}})),
            (json{{"status", "copied"}, {"source_year", 2024}, {"target_year", 2025},
                  {"source_count", 4}, {"copied", 3}, {"multiplier", "1"}}));
  // Collects the amounts in grid order; all rows here are on account 4000, so that is months 1 to
  // 4.
  auto amounts = [&] {
    std::vector<std::string> out;
    const json g = grid(2025);
    for (const auto& i : g["items"]) out.push_back(i["amount"]);
    return out;
  };
  // Halves round to the even cent: 0.125 becomes 0.12 and 0.135 becomes 0.14, where rounding up
  // would give 0.13 for the first. This happens even with multiplier 1. The unreadable "abc" is
  // copied as 0, and month 1 keeps its 7.
  EXPECT_EQ(amounts(), (std::vector<std::string>{"7", "0.12", "0.14", "0"}));

  // The products are rounded from the source amounts, not from the earlier copy: 0.125 × 1.10 =
  // 0.1375 gives 0.14, and 0.135 × 1.10 = 0.1485 gives 0.15. The multiplier is echoed as sent,
  // trailing zero included.
  json replaced = ok(copy({{"multiplier", "1.10"}, {"overwrite", true}}));
  EXPECT_EQ(replaced["multiplier"], "1.10");
  EXPECT_EQ(replaced["copied"], 4);
  EXPECT_EQ(amounts(), (std::vector<std::string>{"110.00", "0.14", "0.15", "0"}));
  // The note travels with the amount, so "blijft" has been replaced as well.
  EXPECT_EQ(grid(2025)["items"][0]["note"], "n1");

  // Overwriting from an empty year empties the target.
  EXPECT_EQ(ok(post("/copy-from", {{"company_id", "A"}, {"source_year", 2030},
                                   {"target_year", 2025}, {"overwrite", true}},
                    boek_))["source_count"],
            0);
  EXPECT_TRUE(grid(2025)["items"].empty());
}

TEST_F(BudgetRoutes, VarianceAgainstPostedLinesInByteOrder) {
  // Account 9999 has a budget but no place in the chart. It must still be listed, with an empty
  // description, unlike 7777, which has only a posted line.
  server_.exec("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES "
               "('A', 2025, '8000', 1, '250.00'), ('A', 2025, '9999', 2, '10'), "
               "('A', 2025, '200', 1, '5')");
  // A foreign-currency credit counts with its base amount; a held booking, period 13 and
  // another year do not count; a line on an account outside the chart is left out.
  book(1, 2025, 1, {{"8000", "Credit", "999.00", "100.00"}, {"1000", "Debit", "100.00", ""}});
  book(2, 2025, 1, {{"8000", "Credit", "50", ""}, {"1000", "Debit", "50", ""}}, 0);
  book(3, 2025, 13, {{"8000", "Credit", "70", ""}, {"1000", "Debit", "70", ""}});
  book(4, 2024, 1, {{"8000", "Credit", "80", ""}, {"1000", "Debit", "80", ""}});
  book(5, 2025, 2, {{"7777", "Debit", "3", ""}, {"1000", "Credit", "3", ""}});

  json doc = ok(server_.get("/api/v1/budgets/variance?company_id=A&year=2025", klant_));
  EXPECT_EQ(doc["year"], 2025);
  std::vector<std::string> ids;
  for (const auto& i : doc["items"]) ids.push_back(i["account_id"]);
  // Sorted as text, so "1000" comes before "200". Accounts with neither a budget nor a counted
  // line, such as 4000, are absent.
  EXPECT_EQ(ids, (std::vector<std::string>{"1000", "200", "8000", "9999"}));
  const json& kas = doc["items"][0];
  // Variance is budget minus actual: 0 - 100.00 = -100.00. The months array starts at index 0, so
  // months[1] below is period 2.
  EXPECT_EQ(kas["months"][0], (json{{"month", 1}, {"budget", "0"}, {"actual", "100.00"},
                                    {"variance", "-100.00"}}));
  // A credit on 1000 lowers its actual, while the credit on 8000 below counts as a positive one.
  EXPECT_EQ(kas["months"][1]["actual"], "-3");
  const json& omzet = doc["items"][2];
  EXPECT_EQ(omzet["description"], "Omzet");
  // All twelve months are present, including those without a budget or a booking.
  EXPECT_EQ(omzet["months"].size(), 12u);
  EXPECT_EQ(omzet["months"][0]["actual"], "100.00");
  EXPECT_EQ(omzet["budget_total"], "250.00");
  EXPECT_EQ(omzet["actual_total"], "100.00");
  EXPECT_EQ(omzet["variance_total"], "150.00");
  EXPECT_EQ(doc["items"][3]["description"], "");

  json one = ok(server_.get("/api/v1/budgets/variance?company_id=A&year=2025&account_id=8000",
                            klant_));
  ASSERT_EQ(one["items"].size(), 1u);
  EXPECT_EQ(one["items"][0]["description"], "Omzet");
  // The year is required; leaving it out gives 400 rather than a default year.
  EXPECT_EQ(server_.get("/api/v1/budgets/variance?company_id=A", klant_).status, 400);
}

TEST_F(BudgetRoutes, AlertsPreviewMailAndShareTheMailAllowance) {
  testing::SmtpServer mail{{}};
  setting("smtp_host", "127.0.0.1", "default");
  setting("smtp_port", std::to_string(mail.port()), "default");
  setting("smtp_tls", "none", "default");
  // Both accounts get the same budget, but 8000 has no bookings and so must not show up among the
  // alerts.
  server_.exec("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES "
               "('A', 2025, '4000', 1, '1000'), ('A', 2025, '8000', 1, '1000')");
  // 1205 against a budget of 1000 is 120.5%. Account 1100 is booked too but has no budget, so it
  // gives no alert.
  book(1, 2025, 1, {{"4000", "Debit", "1205", ""}, {"1100", "Credit", "1205", ""}});
  // Takes the body by value so the fixed fields can be added to the caller's copy.
  auto alerts = [&](json body) {
    body["company_id"] = "A";
    body["year"] = 2025;
    body["through_month"] = 3;
    return post("/send-alerts", body, boek_);
  };
  const json row = {{"account_id", "4000"}, {"description", "Huur"}, {"budget", "1000"},
                    {"actual", "1205"}, {"pct_used", "120.5"}};

  // A preview succeeds although no recipient is configured yet; the same request as a real send
  // fails just below.
  EXPECT_EQ(ok(alerts({{"dry_run", true}})),
            (json{{"status", "preview"}, {"count", 1}, {"items", {row}}}));
  RawResponse missing = alerts(json::object());
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(key_of(missing), "error.notification_email_missing");
  EXPECT_TRUE(mail.messages().empty());

  // An empty `to` falls back to the setting; a given one wins.
  setting("notification_email", "budget@example.nl");
  EXPECT_EQ(ok(alerts({{"to", ""}})),
            (json{{"status", "sent"}, {"count", 1}, {"to", "budget@example.nl"},
                  {"items", {row}}}));
  // The same overrun is mailed again: an earlier alert does not suppress a later one.
  EXPECT_EQ(ok(alerts({{"to", "cfo@example.nl"}}))["to"], "cfo@example.nl");
  auto sent = mail.messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["to"], "budget@example.nl");
  EXPECT_EQ(sent[1]["to"], "cfo@example.nl");
  EXPECT_EQ(sent[0]["subject"], "Korvanta - Budget-overschrijding t/m maart 2025");
  // The description is padded to 40 characters: "Huur" plus 36 spaces. The mail shows amounts with
  // two decimals, where the JSON row keeps "1000" and "1205" as they were entered.
  EXPECT_NE(testing::body_text(sent[0]).find(
                "  4000      Huur" + std::string(36, ' ') +
                "  120.5% gebruikt  (begroot €    1000.00, werkelijk €    1205.00)\n"),
            std::string::npos)
      << testing::body_text(sent[0]);

  // Above the threshold nothing is due: no mail, no recipient.
  setting("budget_alert_threshold_pct", "150");
  // 120.5% stays under 150. The recipient is null even though notification_email is still set.
  EXPECT_EQ(ok(alerts(json::object())),
            (json{{"status", "nothing_to_alert"}, {"count", 0}, {"to", nullptr},
                  {"items", json::array()}}));
  EXPECT_EQ(mail.messages().size(), 2u);

  // Only managers send; the allowance of 20 per 5 minutes counts previews too.
  EXPECT_EQ(key_of(post("/send-alerts", {{"company_id", "A"}, {"year", 2025}}, klant_)),
            "error.permission_denied");
  // The bookkeeper has made five calls so far: a preview, the one without a recipient, two sends
  // and the one with nothing due. Fifteen more make 20, and the next gets 429. The client's
  // refused call takes nothing from this allowance. Adding or removing an alerts call above means
  // changing the 15.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(alerts({{"dry_run", true}}).status, 200) << i;
  RawResponse limited = alerts({{"dry_run", true}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(json::parse(limited.body)["error"], "error.export.rate_limited");
}

// The mail names its through period by that period's own month and year: period 12 of a July
// company's fiscal 2025 is June 2026, of an April company's March 2026. A fiscal year that has
// not begun counts nothing yet.
TEST_F(BudgetRoutes, TheMailNamesThePeriodsOwnMonthAndAYearNotBegunCountsNothing) {
  testing::SmtpServer mail{{}};
  setting("smtp_host", "127.0.0.1", "default");
  setting("smtp_port", std::to_string(mail.port()), "default");
  setting("smtp_tls", "none", "default");
  setting("notification_email", "budget@example.nl");
  // Both years hold the same overrun of 120.5%, so the empty result for 2026 further down can only
  // come from the year not having begun.
  server_.exec("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES "
               "('A', 2025, '4000', 1, '1000'), ('A', 2026, '4000', 1, '1000')");
  book(1, 2025, 1, {{"4000", "Debit", "1205", ""}, {"1100", "Credit", "1205", ""}});
  book(2, 2026, 1, {{"4000", "Debit", "1205", ""}, {"1100", "Credit", "1205", ""}});
  // Without a through value the field is omitted and the route works out the period from the
  // current date. The test makes 13 calls through this helper, which stays under the mail
  // allowance of 20.
  auto send = [&](int year, std::optional<int> through, bool dry_run = false) {
    json body = {{"company_id", "A"}, {"year", year}, {"dry_run", dry_run}};
    if (through) body["through_month"] = *through;
    return ok(post("/send-alerts", body, boek_));
  };
  const std::string prefix = "Korvanta - Budget-overschrijding t/m ";

  // The month is the start month plus the period minus 1, moving into the next year past 12. Start
  // 7 with period 6 gives 12, December 2025; period 7 gives 13, January 2026. Period 13 has no
  // month of its own and is shown as "?" with the fiscal year.
  struct Case {
    const char* start_month;
    int through;
    const char* named;
  } cases[] = {
      {"7", 12, "juni 2026"}, {"7", 1, "juli 2025"},      {"7", 6, "december 2025"},
      {"7", 7, "januari 2026"}, {"7", 13, "? 2025"},     {"4", 12, "maart 2026"},
      {"4", 1, "april 2025"},   {"4", 10, "januari 2026"}, {"1", 12, "december 2025"},
  };
  for (const auto& c : cases) {
    setting("fiscal_year_start_month", c.start_month);
    const std::size_t before = mail.messages().size();
    EXPECT_EQ(send(2025, c.through)["status"], "sent") << c.start_month << "/" << c.through;
    const auto sent = mail.messages();
    // Stops the test unless exactly one mail arrived, so back() below is the mail of this case and
    // not of the previous one.
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back()["subject"], prefix + c.named) << c.start_month << "/" << c.through;
    EXPECT_NE(testing::body_text(sent.back()).find("YTD t/m " + std::string(c.named) + " over"),
              std::string::npos)
        << testing::body_text(sent.back());
  }

  // On 15 September 2025 a July company is in period 3 of fiscal 2025; its fiscal 2026 has not
  // begun: nothing is counted, previewed or mailed for it.
  setting("fiscal_year_start_month", "7");
  core::FixedClock september(*core::parse_rfc3339("2025-09-15T12:00:00Z"));
  // Puts the clock back when the test ends, also when an ASSERT returns early, because set_clock
  // works beyond this test. The fixed clock is declared first and so outlives this guard, which
  // keeps the installed pointer valid.
  struct ClockSet {
    explicit ClockSet(const core::Clock* c) { core::set_clock(c); }
    ~ClockSet() { core::set_clock(nullptr); }
  } on_the_fifteenth(&september);
  EXPECT_EQ(send(2026, std::nullopt, true),
            (json{{"status", "preview"}, {"count", 0}, {"items", json::array()}}));
  // Counted after the preview, so it serves both checks: no mail for 2026, then exactly one for
  // 2025.
  const std::size_t before = mail.messages().size();
  EXPECT_EQ(send(2026, std::nullopt),
            (json{{"status", "nothing_to_alert"}, {"count", 0}, {"to", nullptr},
                  {"items", json::array()}}));
  EXPECT_EQ(mail.messages().size(), before);
  // The year it is in counts through today's period, named by its month.
  EXPECT_EQ(send(2025, std::nullopt)["count"], 1);
  ASSERT_EQ(mail.messages().size(), before + 1);
  EXPECT_EQ(mail.messages().back()["subject"], prefix + "september 2025");
}

}  // namespace
}  // namespace korvanta
