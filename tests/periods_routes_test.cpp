// The period, year-end and number-control routes over real HTTP on a real database file: period
// generation and close with its mail, the year-end close, rerun and reopen with the rows they
// leave, concurrent closes and checklist changes, who may reopen, the checklist's hints, and
// the numbering checks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/date.h"
#include "db/settings_store.h"
#include "testing/smtp_server.h"
#include "app/testing/server.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using nlohmann::json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// One ledger line for book(), filled by position: account, side, amount, then invoice reference
// before relation. An empty reference or relation stands for none. The amount is text, so a test
// can store one with spaces around it or one that is no number.
struct Line {
  std::string account, side, amount;
  std::string invoice_ref = "";
  std::string relation = "";
};

// One server with company A and three callers: admin_ closes and reopens years, boek_ generates
// and closes periods, klant_ reads and is refused changes. gtest builds a new fixture object for
// each test, and the tests count rows on the assumption that they start with what SetUp stores and
// nothing more.
class PeriodRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add_company("A", "A BV");
    admin_ = server_.login(server_.add_user("admin_a", "A", "Admin"));
    boek_ = server_.login(server_.add_user("boek", "A", "Boekhouder"));
    klant_ = server_.login(server_.add_user("klant", "A", "Klant"));
    // The year-end close posts its result between 99998 and 99997, so both must be in the chart.
    // The description of 8100 is longer than 40 characters, which makes the close mail shorten it.
    for (auto [id, desc, type] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"1100", "Bank", "Balance"},         {"1300", "Debiteuren", "Balance"},
             {"99997", "Eigen vermogen", "Balance"}, {"99998", "Resultaat", "Balance"},
             {"4000", "Huur", "ProfitLoss"},      {"8000", "Omzet", "ProfitLoss"},
             {"8100", "Omzet diensten met een heel erg lange omschrijving erbij", "ProfitLoss"}})
      server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                   "VALUES ('A', ?1, ?2, ?3)",
                   {id, desc, type});
    // The types matter: the invoice reference check reports the Sales and Purchase journals and
    // leaves out the Bank one. There is no Opening journal here, because the year-end tests check
    // that the close creates BEGIN itself.
    server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                 "('A', 'MEMO', 'Memoriaal', 'Memorial'), ('A', 'VK', 'Verkoop', 'Sales'), "
                 "('A', 'IK', 'Inkoop', 'Purchase'), ('A', 'BNK', 'Bank', 'Bank')");
    // Bookings stored here take their own numbers; the close draws its numbers after them.
    server_.exec("INSERT INTO sequences (company_id, name, value) VALUES ('A', 'transaction_id', "
                 "1000)");
  }

  // Stores a booking straight in the database, past the checks of the booking route, so a test can
  // seed one-sided, unreadable or held (posted = 0) bookings. The caller picks the id; keep it at
  // 1000 or below, since the tests recognise generated bookings by an id above 1000.
  void book(std::int64_t id, std::int32_t year, int period, const std::vector<Line>& lines,
            const std::string& journal = "MEMO", const std::string& description = "boeking",
            int posted = 1, const std::string& company = "A") {
    // The period number doubles as the calendar month, whatever start month is set: period 2 of
    // 2024 gives 2024-02-15 and period 0 gives 2024-01-15. A period above 12 would give a date
    // that does not exist.
    const std::string date = fmt::format("{}-{:02}-15", year, period < 1 ? 1 : period);
    testing::SeedBooking b{.company = company, .id = id, .journal = journal, .date = date,
                           .description = description, .period = period, .fiscal_year = year,
                           .posted = posted != 0};
    // Empty strings become nullopt here, so the line is seeded without a relation or reference
    // rather than with an empty one.
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .relation = l.relation.empty()
                                         ? std::nullopt
                                         : std::optional<std::string>(l.relation),
                         .invoice_ref = l.invoice_ref.empty()
                                            ? std::nullopt
                                            : std::optional<std::string>(l.invoice_ref),
                         .description = "regel"});
    testing::seed_booking(server_.pool(), b);
  }
  // Stores a setting for company A unless another company is named; the mail server settings go to
  // company default. The function returns void because ASSERT_TRUE needs that, and a failed write
  // ends this helper, not the test calling it.
  void setting(const std::string& key, const std::string& value,
               const std::string& company = "A") {
    ASSERT_TRUE(db::set_setting(server_.pool(), company, key, value));
  }
  // Reads the tables directly rather than through a route, so a check sees what a request really
  // left behind.
  std::int64_t count(const std::string& sql) { return testing::count(server_.pool(), sql); }
  // A received message's text with its line ends as written.
  static std::string body_of(const json& message) { return testing::body_text(message); }
  // Expects a 200 and hands back the body. It uses EXPECT since a function that returns a value
  // cannot hold an ASSERT. A body that is no JSON gives a discarded value instead of an exception,
  // so the comparison in the test fails with the body already printed.
  json ok(const RawResponse& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }
  // Sends an empty body: the period and year-end routes called through this take their input from
  // the path and the query string.
  RawResponse post(const std::string& target, const Caller& who) {
    return server_.request("POST", target, who, "");
  }

  TestServer server_;
  Caller admin_, boek_, klant_;
};

// Generates the same year again under different texts of the start month setting and checks the
// first period's dates, then who may generate, close and read.
TEST_F(PeriodRoutes, GenerationFollowsTheStartMonthSetting) {
  struct Case {
    std::string setting, first_start, first_end;
  };
  // Text that is no number, a leading space, an empty value and 0 all give January, 13 gives
  // December, and a plus sign is accepted. Keep "4" last: the checks after the loop read the
  // periods that case leaves.
  const std::vector<Case> cases = {{"0", "2025-01-01", "2025-01-31"},
                                   {"13", "2025-12-01", "2025-12-31"},
                                   {"abc", "2025-01-01", "2025-01-31"},
                                   {" 4", "2025-01-01", "2025-01-31"},
                                   {"", "2025-01-01", "2025-01-31"},
                                   {"+4", "2025-04-01", "2025-04-30"},
                                   {"4", "2025-04-01", "2025-04-30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("start month '" + c.setting + "'");
    // The previous case's periods go first, so that the twelve listed below are dated by this
    // case's setting alone.
    server_.exec("DELETE FROM fiscal_periods WHERE company_id = 'A'");
    setting("fiscal_year_start_month", c.setting);
    EXPECT_EQ(ok(post("/api/v1/periods?company_id=A&year=2025", boek_)),
              (json{{"status", "created"}, {"year", 2025}}));
    json list = ok(server_.get("/api/v1/periods?company_id=A&year=2025", klant_));
    // Fatal on purpose, since the checks below index up to element 11.
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[0]["start_date"], c.first_start);
    EXPECT_EQ(list[0]["end_date"], c.first_end);
    EXPECT_EQ(list[0]["description"], "Periode 1");
    EXPECT_EQ(list[0]["status"], "Open");
    // The fiscal year stays 2025 even where the last period falls in the next calendar year: with
    // start month 4, period 12 is March 2026.
    EXPECT_EQ(list[11]["fiscal_year"], 2025);
  }
  // With start month 4, period 10 is January of the next calendar year.
  json list = ok(server_.get("/api/v1/periods?company_id=A&year=2025", klant_));
  // Index 9 is period 10: April 2025 plus nine months. Index 10 is February 2026, which has 28
  // days.
  EXPECT_EQ(list[9]["start_date"], "2026-01-01");
  EXPECT_EQ(list[10]["end_date"], "2026-02-28");

  // Only a manager generates and closes; a client reads.
  EXPECT_EQ(post("/api/v1/periods?company_id=A&year=2026", klant_).status, 400);
  EXPECT_EQ(post("/api/v1/periods/close?company_id=A&year=2025&period=2", klant_).status, 400);
  // The refused request must not have stored a single period either. Role refusals on these routes
  // answer 400, not 403.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2026"), 0);
  // A year that cannot be read is refused on the reading route as well, for a caller who may read.
  EXPECT_EQ(server_.get("/api/v1/periods?company_id=A&year=abc", klant_).status, 400);
}

// Closes one period, tries to book into it, and then closes periods that have no row.
TEST_F(PeriodRoutes, AClosedPeriodRefusesBookingsAndAMissingOneIsNotFound) {
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2024", boek_).status, 200);
  json closed = ok(post("/api/v1/periods/close?company_id=A&year=2024&period=3", boek_));
  // A null status means that the follow-up did not run, as opposed to one that ran and failed,
  // which answers with a text.
  EXPECT_EQ(closed, (json{{"status", "closed"}, {"year", 2024}, {"period", 3},
                          {"email_status", nullptr}, {"budget_alert_status", nullptr}}));
  // The booking balances at 10.00, its journal and accounts exist and its date lies in period 3,
  // which leaves the closed period as the reason to refuse it.
  json booking = {{"company_id", "A"}, {"journal_id", "MEMO"}, {"description", "x"},
                  {"period_number", 3}, {"fiscal_year", 2024}, {"date", "2024-03-10"},
                  {"lines", json::array({{{"line_nr", 1}, {"account_id", "4000"},
                                          {"effective_date", "2024-03-10"}, {"description", "a"},
                                          {"amount", "10.00"}, {"debit_credit", "Debit"}},
                                         {{"line_nr", 2}, {"account_id", "1100"},
                                          {"effective_date", "2024-03-10"}, {"description", "b"},
                                          {"amount", "10.00"}, {"debit_credit", "Credit"}}})}};
  RawResponse refused =
      server_.request("POST", "/api/v1/journals/book?company_id=A", admin_, booking.dump());
  EXPECT_NE(refused.status, 200) << refused.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 0);

  // No row: not found, and no follow-up runs even when switched on.
  setting("email_on_period_close", "true");
  // Generation makes twelve periods, so period 13 has no row.
  RawResponse missing = post("/api/v1/periods/close?company_id=A&year=2024&period=13", boek_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("error.not_found"), std::string::npos);
  // Without a period number the year 2019 as a whole is addressed; it has no periods, and the
  // answer is again 404.
  EXPECT_EQ(post("/api/v1/periods/close?company_id=A&year=2019", boek_).status, 404);
}

// Walks the close through its follow-ups: switched off, failing for one missing setting after
// another, and finally sent, with the mail compared to the letter.
TEST_F(PeriodRoutes, TheCloseMailAndEveryOutcome) {
  // A local mail server that keeps what it receives, so the test can read the messages back.
  testing::SmtpServer mail{{}};
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2024", boek_).status, 200);
  const std::string close = "/api/v1/periods/close?company_id=A&year=2024&period=3";
  // Closes the same period again on each call. A period that is already closed still answers 200
  // and runs its follow-ups, which lets the test try one setting after another.
  auto outcome = [&] { return ok(post(close, boek_)); };

  // Switches other than the exact text "true" run nothing.
  for (std::string off : {"TRUE", "1", "yes", " true"}) {
    setting("email_on_period_close", off);
    setting("budget_alert_enabled", off);
    json r = outcome();
    EXPECT_TRUE(r["email_status"].is_null()) << off;
    EXPECT_TRUE(r["budget_alert_status"].is_null()) << off;
  }
  setting("email_on_period_close", "true");
  setting("budget_alert_enabled", "true");
  // Both the address and the mail server are missing here, and the address is reported first. The
  // failure is told in email_status while the close itself still answers 200.
  EXPECT_EQ(outcome()["email_status"], "failed: accountant_email is not configured");
  setting("accountant_email", "acc@example.nl");
  EXPECT_EQ(outcome()["email_status"], "failed: Email not configured (smtp_host is empty)");
  // Stored under company default, yet used for the close of company A. The port is the one the
  // local mail server listens on, and its connection is unencrypted.
  for (auto [key, value] : {std::pair<std::string, std::string>{"smtp_host", "127.0.0.1"},
                            {"smtp_port", std::to_string(mail.port())},
                            {"smtp_tls", "none"}})
    setting(key, value, "default");

  // Revenue with a 40+ character description, a cost, a credit note on revenue, an account
  // that nets to zero, an opening booking and a held booking (which counts).
  book(1, 2024, 3, {{"8100", "Credit", " 1234567.891 "}, {"1300", "Debit", "1234567.891"}});
  book(2, 2024, 3, {{"4000", "Debit", "250.5"}, {"1100", "Credit", "250.5"}});
  // Debit 20.00 less credit 5 leaves 15.00 on the debit side, so revenue account 8000 is listed
  // under the costs.
  book(3, 2024, 3, {{"8000", "Debit", "20.00"}, {"8000", "Credit", "5"}, {"1100", "Credit", "15"}});
  // Account 4000 gets 100 on both sides, so its total in the mail stays at the 250.50 of booking
  // 2.
  book(4, 2024, 3, {{"4000", "Debit", "100"}, {"4000", "Credit", "100"}}, "MEMO", "nul", 0);
  server_.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('A', "
               "'BEGIN', 'Opening', 'Opening')");
  // An opening booking must stay out of the profit and loss: with these 999 counted, 8000 would
  // show 984.00 revenue instead of 15.00 cost.
  book(5, 2024, 3, {{"8000", "Credit", "999"}, {"1100", "Debit", "999"}}, "BEGIN");
  // An amount that is no number must neither stop the mail nor change 8000, which stays at 15.00.
  book(6, 2024, 3, {{"8000", "Credit", "abc"}, {"1100", "Debit", "1"}}, "MEMO", "held", 0);

  json r = outcome();
  EXPECT_EQ(r["email_status"], "sent to acc@example.nl");
  // No budget is stored yet, so there is nothing to compare and no alert goes out.
  EXPECT_EQ(r["budget_alert_status"], "nothing_to_alert (0 within budget)");
  auto sent = mail.messages();
  // One message in all: the closes above that failed on a missing setting sent nothing, and
  // neither did the budget check.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["to"], "acc@example.nl");
  // The month is named in Dutch, and the company appears by its id A, not by its name A BV.
  EXPECT_EQ(sent[0]["subject"], "Winst & Verlies maart 2024 — A");
  // An account's section follows the side of its net, not its number. The costs are 250.50 + 15.00
  // = 265.50, and the result is 1234567.891 - 265.50 = 1234302.391, shown with two decimals. The
  // long description is cut to 39 characters and an ellipsis to keep the columns aligned.
  const std::string expected =
      "Beste,\n"
      "\n"
      "Hierbij de Winst & Verliesrekening voor maart 2024.\n"
      "\n"
      "OPBRENGSTEN\n"
      "-----------\n"
      "  8100      Omzet diensten met een heel erg lange o…  € 1.234.567,89\n"
      "  Totaal opbrengsten                                  € 1.234.567,89\n"
      "\n"
      "KOSTEN\n"
      "------\n"
      "  4000      Huur                                      €       250,50\n"
      "  8000      Omzet                                     €        15,00\n"
      "  Totaal kosten                                       €       265,50\n"
      "\n"
      "RESULTAAT (winst)                                   € 1.234.302,39\n"
      "\n"
      "\n"
      "Automatisch verzonden door Korvanta.\n";
  EXPECT_EQ(body_of(sent[0]), expected);

  // A budget overrun mails its alert; without a notification address the check fails.
  server_.exec("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES "
               "('A', 2024, '4000', 3, '200.00')");
  // The budget of 200.00 is exceeded by the 250.50 booked, but there is no address to send the
  // alert to. As with the mail, the failure is reported in the status and the period close stands.
  EXPECT_EQ(outcome()["budget_alert_status"],
            "failed: Validation(\"error.notification_email_missing\")");
  setting("notification_email", "budget@example.nl");
  EXPECT_EQ(outcome()["budget_alert_status"], "sent 1 to budget@example.nl");
  sent = mail.messages();
  // One message from the first full close, one from the close whose alert failed, and two from the
  // last: the profit and loss first, then the alert, which is therefore at index 3.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3]["subject"], "Korvanta - Budget-overschrijding t/m maart 2024");
  // 250.50 against 200.00 is 125.25 %, printed as 125.2. The amounts in this mail have a decimal
  // point, unlike the decimal comma in the profit and loss mail.
  EXPECT_NE(body_of(sent[3]).find(
                "  4000      Huur                                      125.2% gebruikt  "
                "(begroot €     200.00, werkelijk €     250.50)\n"),
            std::string::npos)
      << body_of(sent[3]);
}

// Adds shorthands for closing and reopening 2024. Tests of another year, or of a refusal, post to
// the route themselves, because these helpers expect a 200.
class YearEnd : public PeriodRoutes {
 protected:
  // The extra text is appended to the query string as it stands, so it has to begin with an
  // ampersand.
  json close(const std::string& extra = "") {
    return ok(post("/api/v1/yearend/2024/close?company_id=A" + extra, admin_));
  }
  // A null caller means the administrator; the extra text works as in close().
  json reopen(const std::string& extra = "", const Caller* who = nullptr) {
    return ok(post("/api/v1/yearend/2024/reopen?company_id=A" + extra, who ? *who : admin_));
  }
  // The opening booking's lines as "account side amount".
  std::vector<std::string> opening_lines() {
    // The booking is found by its description, and the amounts are compared as stored text, so
    // "40.000" and "40" count as different. An empty list means that there is no opening booking
    // for 2025.
    std::vector<std::string> out;
    auto rows = server_.pool().fetch_all(
        "SELECT tl.account_id || ' ' || tl.debit_credit || ' ' || tl.amount FROM "
        "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
        "tl.transaction_id WHERE t.company_id = 'A' AND t.description = 'Opening balance 2025' "
        "ORDER BY tl.line_nr");
    for (const auto& row : *rows) out.push_back(*row.text(0));
    return out;
  }
};

// Follows one year through its whole life: closed without an opening booking, completed by a
// rerun, run again without effect, reopened past filed VAT returns, and finally refused because
// the next year has a closed period.
TEST_F(YearEnd, CloseRerunSkipCompleteAndReopen) {
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2024", boek_).status, 200);
  // This revenue of 1210.00 less the costs of 300.50 below gives the result of 909.50 that the
  // rest of the test expects.
  book(1, 2024, 2, {{"1300", "Debit", "1210.00"}, {"8000", "Credit", "1210.00"}});
  book(2, 2024, 5, {{"4000", "Debit", "300.50"}, {"1100", "Credit", "300.50"}});
  // Sub-threshold and threshold nets on the opening's edge.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('A', '1200', 'Kas', 'Balance'), ('A', '1400', 'Voorraad', 'Balance')");
  // Both nets stay under the threshold, so neither 1200 nor 1400 appears in the opening lines
  // below. A net of 0.001 is kept, as a later test shows.
  book(3, 2024, 6, {{"1200", "Debit", "0.0009"}, {"1400", "Credit", "0.0009"}});
  // A held booking counts nowhere; a user's booking resembling the closing text stays.
  book(4, 2024, 7, {{"4000", "Debit", "5000"}, {"1100", "Credit", "5000"}}, "MEMO", "h", 0);
  // The generated closing booking is called "Year-end closing 2024 - result to equity". This one
  // differs in its first letter and has a tail, so a reopen that searched by prefix without regard
  // to case would delete it.
  book(5, 2024, 12, {{"1100", "Debit", "1"}, {"1100", "Credit", "1"}}, "MEMO",
       "year-end closing 2024 - result to equity, correctie");

  // Skip the opening first, then complete it in a rerun.
  json first = close("&skip_opening_balance=true");
  // The booking number is 1001 because the sequence was set to 1000. Had the held booking of 5000
  // counted, the result would have been -4090.50.
  EXPECT_EQ(first, (json{{"status", "closed"}, {"year", 2024}, {"reused_memo", false},
                         {"reused_opening", false}, {"net_result", "909.50"},
                         {"result_booking_id", 1001}, {"next_year", 2025},
                         {"opening_balance_generated", false}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'A' AND fiscal_year = "
                  "2024 AND status = 'Closed'"),
            12);
  // The next year's periods are generated even though the opening booking is skipped.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'A' AND fiscal_year = "
                  "2025 AND status = 'Open'"),
            12);
  // The opening journal is created along with the first opening booking, so it is absent as long
  // as that is skipped.
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE company_id = 'A' AND id = 'BEGIN'"), 0);
  auto closing = server_.pool().fetch_all(
      "SELECT account_id, debit_credit, amount, description FROM transaction_lines WHERE "
      "company_id = 'A' AND transaction_id = 1001 ORDER BY line_nr");
  // Two lines: the profit is debited to 99998 and credited to equity. With a loss the equity line
  // is on the debit side.
  ASSERT_EQ(closing->size(), 2u);
  EXPECT_EQ(*closing->rows[0].text(0), "99998");
  EXPECT_EQ(*closing->rows[0].text(1), "Debit");
  EXPECT_EQ(*closing->rows[0].text(2), "909.50");
  EXPECT_EQ(*closing->rows[1].text(3), "Result 2024 to equity");

  // The status says already_closed, but the rerun still does what was left out: it keeps closing
  // booking 1001 and adds the opening booking.
  json second = close();
  EXPECT_EQ(second["status"], "already_closed");
  EXPECT_EQ(second["reused_memo"], true);
  EXPECT_EQ(second["result_booking_id"], 1001);
  EXPECT_EQ(second["opening_balance_generated"], true);
  // Balanced: the result account takes the difference of the other lines (here none left).
  EXPECT_EQ(opening_lines(), (std::vector<std::string>{"1100 Credit 300.50",
                                                       "1300 Debit 1210.00",
                                                       "99997 Credit 909.50"}));
  // Period 0 sets the opening booking apart from the ordinary periods, and its date is the first
  // day of the new year.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND description = "
                  "'Opening balance 2025' AND date = '2025-01-01' AND period_number = 0 AND "
                  "journal_id = 'BEGIN'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE company_id = 'A' AND id = 'BEGIN' AND "
                  "journal_type = 'Opening'"),
            1);
  // With both bookings in place a further rerun writes none: the count of generated bookings stays
  // at two.
  json third = close();
  EXPECT_EQ(third["reused_opening"], true);
  EXPECT_EQ(third["opening_balance_generated"], false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND id > 1000"), 2);
  // The first close is logged once with its result; the two reruns are logged under an action of
  // their own, so they cannot be taken for a second close.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'A' AND entity_type = "
                  "'fiscal_year' AND action = 'year_close' AND details = 'Result: 909.50; "
                  "memo-reused: false; opening-reused: false' AND user_id IS NOT NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'A' AND action = "
                  "'year_close_rerun'"),
            2);

  // The status agrees with the close; the held-only year is listed with 0.
  book(6, 2023, 1, {{"8000", "Credit", "7"}, {"1100", "Debit", "7"}}, "MEMO", "h", 0);
  json status = ok(server_.get("/api/v1/yearend/status?company_id=A", klant_));
  // 2023 is listed because of its held booking, but that booking's 7 does not count in the result.
  // 2025 has its generated periods and an opening booking, which holds balance accounts alone and
  // therefore gives a result of 0.
  EXPECT_EQ(status, (json{{"years",
                           {{{"year", 2023}, {"open_periods", 0}, {"closed_periods", 0},
                             {"is_closed", false}, {"net_result", "0"}},
                            {{"year", 2024}, {"open_periods", 0}, {"closed_periods", 12},
                             {"is_closed", true}, {"net_result", "909.50"}},
                            {{"year", 2025}, {"open_periods", 12}, {"closed_periods", 0},
                             {"is_closed", false}, {"net_result", "0"}}}}}));

  // Filed VAT returns ask for confirmation; confirmed, the generated bookings go and only they.
  server_.exec("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, "
               "period_number) VALUES ('A', 2024, 'quarter', 1), ('A', 2024, 'month', 2), "
               "('A', 2023, 'quarter', 1)");
  // Quarter 1 and month 2 of 2024 make two filed periods; the 2023 return does not count. This
  // answer changes nothing, as the confirmed call after it still finds twelve closed periods and
  // both bookings.
  EXPECT_EQ(reopen(), (json{{"status", "confirm_required"}, {"reason", "vat_filed"},
                            {"year", 2024}, {"filed_periods", 2}}));
  EXPECT_EQ(reopen("&confirm_filed=true"),
            (json{{"status", "reopened"}, {"year", 2024}, {"periods_reopened", 12},
                  {"bookings_removed", 2}}));
  // Bookings 1 to 6 remain, including the held ones and the one whose text resembles the closing
  // booking.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND id = 5"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'A' AND status = "
                  "'Closed'"),
            0);
  // The log keeps the number of filed VAT periods, so it stays visible that the year was reopened
  // after a confirmation.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'A' AND action = "
                  "'year_reopen' AND details = 'periods reopened: 12; generated bookings "
                  "removed: 2; vat_filed_periods: 2' AND user_id IS NOT NULL"),
            1);
  // Without a closed period or closing booking left, a second reopen reports the state instead of
  // failing.
  EXPECT_EQ(reopen(), (json{{"status", "already_open"}, {"year", 2024}}));

  // A closed period of the next year refuses the reopen and changes nothing.
  close();
  ASSERT_EQ(post("/api/v1/periods/close?company_id=A&year=2025&period=1", boek_).status, 200);
  RawResponse refused = post("/api/v1/yearend/2024/reopen?company_id=A", admin_);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("error.yearend.reopen_next_closed"), std::string::npos);
  // The closing and opening bookings of the second close are both still there; the first pair went
  // with the reopen above.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND id > 1000"), 2);

  // Unreadable booleans and years are refused before any work.
  EXPECT_EQ(post("/api/v1/yearend/2024/close?company_id=A&confirm_filed=1", admin_).status, 400);
  EXPECT_EQ(post("/api/v1/yearend/x/close?company_id=A", admin_).status, 400);
}

// A closed later year has brought the balances forward already: an earlier year closes only once
// the later ones are reopened, and closed in order the opening booking holds both years.
TEST_F(YearEnd, AYearClosesOnlyWhileNoLaterYearIsClosed) {
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2024", boek_).status, 200);
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2025", boek_).status, 200);
  book(1, 2024, 3, {{"1300", "Debit", "1000.00"}, {"8000", "Credit", "1000.00"}});
  book(2, 2025, 4, {{"4000", "Debit", "200.00"}, {"1100", "Credit", "200.00"}});
  // 2024 is still open at this point: an earlier open year does not stop a later one from closing.
  ok(post("/api/v1/yearend/2025/close?company_id=A", admin_));

  RawResponse refused = post("/api/v1/yearend/2024/close?company_id=A", admin_);
  EXPECT_EQ(refused.status, 400) << refused.body;
  const json error = json::parse(refused.body, nullptr, false);
  EXPECT_EQ(error.value("error_key", ""), "error.yearend.later_year_closed") << refused.body;
  // The blocking year is passed as text, separate from the error key.
  EXPECT_EQ(error.value("error_params", json()), (json{{"year", "2025"}})) << refused.body;
  // The limit on the fiscal year leaves out the opening booking of 2026, which the close of 2025
  // wrote too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND fiscal_year < "
                  "2026 AND id > 1000"),
            1);  // 2025's closing booking alone
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'A' AND fiscal_year = "
                  "2024 AND status = 'Closed'"),
            0);
  // A refused close leaves no trace in the log for 2024.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity_id = '2024'"), 0);

  // Reopened, 2025 no longer stands in the way, nor does a single closed period of it.
  EXPECT_EQ(ok(post("/api/v1/yearend/2025/reopen?company_id=A", admin_))["status"], "reopened");
  // One closed period does not make 2025 a closed year, so it does not block the close of 2024. A
  // reopen is stricter: there a single closed period of the next year is enough to refuse.
  ASSERT_EQ(post("/api/v1/periods/close?company_id=A&year=2025&period=1", boek_).status, 200);
  EXPECT_EQ(ok(post("/api/v1/yearend/2024/close?company_id=A", admin_))["status"], "closed");
  EXPECT_EQ(ok(post("/api/v1/yearend/2025/close?company_id=A", admin_))["status"], "closed");
  // 2026 opens with 2024's receivable and profit and 2025's payment and loss.
  auto opening = server_.pool().fetch_all(
      "SELECT tl.account_id || ' ' || tl.debit_credit || ' ' || tl.amount FROM transaction_lines "
      "tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE "
      "t.company_id = 'A' AND t.description = 'Opening balance 2026' ORDER BY tl.line_nr");
  std::vector<std::string> lines;
  for (const auto& row : *opening) lines.push_back(*row.text(0));
  // Equity holds the profit of 1000.00 less the loss of 200.00, which is also the difference
  // between 1300 and 1100.
  EXPECT_EQ(lines, (std::vector<std::string>{"1100 Credit 200.00", "1300 Debit 1000.00",
                                             "99997 Credit 800.00"}));

  // A year without periods keeps its closed state in its closing booking alone.
  book(3, 2027, 2, {{"1100", "Debit", "10.00"}, {"8000", "Credit", "10.00"}});
  ok(post("/api/v1/yearend/2027/close?company_id=A", admin_));
  // 2027 has no period row that could be closed, so the refusal must come from its closing
  // booking.
  refused = post("/api/v1/yearend/2026/close?company_id=A", admin_);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(json::parse(refused.body, nullptr, false).value("error_params", json()),
            (json{{"year", "2027"}}))
      << refused.body;
  // Given its periods and closed again, it can be reopened, and the earlier year closes.
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2027", boek_).status, 200);
  // The periods were generated open a moment ago; the closing booking alone makes the answer
  // already_closed.
  EXPECT_EQ(ok(post("/api/v1/yearend/2027/close?company_id=A", admin_))["status"],
            "already_closed");
  EXPECT_EQ(ok(post("/api/v1/yearend/2027/reopen?company_id=A", admin_))["status"], "reopened");
  EXPECT_EQ(ok(post("/api/v1/yearend/2026/close?company_id=A", admin_))["status"], "closed");
}

// Closes a year with a loss, with a net right on the threshold, and with amounts booked by hand on
// the result and equity accounts.
TEST_F(YearEnd, NegligibleNetsLossesAndAResultAccountWithLines) {
  // A loss, a balance net of exactly -0.001 (kept) and a result account carrying lines.
  book(1, 2024, 3, {{"4000", "Debit", "100.001"}, {"1100", "Credit", "100"},
                    {"1300", "Credit", "0.001"}});
  // Puts 40 on both accounts that the close itself uses, so that its own lines have to be added to
  // existing ones.
  book(2, 2024, 4, {{"99998", "Debit", "40"}, {"99997", "Credit", "40"}});
  json r = close();
  EXPECT_EQ(r["net_result"], "-100.001");
  EXPECT_EQ(r["status"], "closed");
  // A loss is debited to equity under its own description; the amount is stored without a sign and
  // with its three decimals.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE transaction_id = 1001 AND "
                  "description = 'Loss 2024' AND account_id = '99997' AND debit_credit = 'Debit' "
                  "AND amount = '100.001'"),
            1);
  // Without periods the close dates by the calendar and generates the next year's periods.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = 1001 AND date = '2024-12-31' "
                  "AND period_number = 12"),
            1);
  // The close does not generate periods for the year it closes.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2024"), 0);
  // Equity is the closing debit of 100.001 less the 40 already credited: 60.001. The result
  // account then takes what balances the booking: credits of 100.001 less debits of 60.001 leave
  // 40.000, with three decimals because it is calculated.
  EXPECT_EQ(opening_lines(), (std::vector<std::string>{"1100 Credit 100", "1300 Credit 0.001",
                                                       "99997 Debit 60.001",
                                                       "99998 Debit 40.000"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND id > 1000"), 2);
}

// The opening booking brings every open item of the debtor and creditor accounts forward with
// its relation and invoice reference, so that the relation reports, the aging and the open
// items of the new year agree with the ledger.
TEST_F(YearEnd, OpenItemsOfTwoRelationsCarryIntoTheNewYear) {
  // Crediteuren is not among the fixture's accounts, and this test needs a creditor account for
  // the purchase invoice.
  server_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('A', '1600', 'Crediteuren', 'Balance')");
  server_.exec("INSERT INTO relations (company_id, id, name) VALUES ('A', 'R1', 'Klant Een'), "
               "('A', 'R2', 'Klant Twee'), ('A', 'S1', 'Leverancier')");
  // 2024: F1 paid, F2 open, F3 partly paid, an amount of R2 without invoice, a correction on the
  // debtors without relation, and an open purchase invoice.
  book(1, 2024, 2, {{"1300", "Debit", "1210.00", "F1", "R1"}, {"8000", "Credit", "1210.00"}}, "VK");
  book(2, 2024, 3, {{"1300", "Debit", "605.00", "F2", "R1"}, {"8000", "Credit", "605.00"}}, "VK");
  book(3, 2024, 4, {{"1300", "Debit", "2420.00", "F3", "R2"}, {"8000", "Credit", "2420.00"}}, "VK");
  // Pays F1 in full under the same relation and reference, which is what lets the two lines cancel
  // out and keeps F1 out of the opening.
  book(4, 2024, 5, {{"1100", "Debit", "1210.00"}, {"1300", "Credit", "1210.00", "F1", "R1"}}, "BNK");
  book(5, 2024, 6, {{"1100", "Debit", "420.00"}, {"1300", "Credit", "420.00", "F3", "R2"}}, "BNK");
  book(6, 2024, 7, {{"1300", "Debit", "50.00", "", "R2"}, {"8000", "Credit", "50.00"}}, "VK");
  book(7, 2024, 8, {{"1300", "Debit", "10.00"}, {"8000", "Credit", "10.00"}});
  book(8, 2024, 9, {{"4000", "Debit", "300.00"}, {"1600", "Credit", "300.00", "I1", "S1"}}, "IK");

  // Revenue 4295.00 less costs 300.00.
  EXPECT_EQ(close()["net_result"], "3995.00");
  // Relation and reference are shown as "-" when absent. The COALESCE is needed because in SQL
  // joining text with NULL gives NULL, which would leave no text to read from the row.
  std::vector<std::string> opening;
  auto rows = server_.pool().fetch_all(
      "SELECT tl.account_id || ' ' || tl.debit_credit || ' ' || tl.amount || ' ' || "
      "COALESCE(tl.relation_id, '-') || ' ' || COALESCE(tl.invoice_ref, '-') FROM "
      "transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
      "tl.transaction_id WHERE t.company_id = 'A' AND t.description = 'Opening balance 2025' "
      "ORDER BY tl.line_nr");
  for (const auto& row : *rows) opening.push_back(*row.text(0));
  // 1300 holds 2665.00: F2 605.00, R2 without invoice 50.00, F3 2000.00 and 10.00 without
  // relation; F1 is settled. The account totals are those of a close without open items.
  EXPECT_EQ(opening, (std::vector<std::string>{
                         "1100 Debit 1630.00 - -", "1300 Debit 605.00 R1 F2",
                         "1300 Debit 50.00 R2 -", "1300 Debit 2000.00 R2 F3",
                         "1300 Debit 10.00 - -", "1600 Credit 300.00 S1 I1",
                         "99997 Credit 3995.00 - -"}));

  // 2025: F2 paid, a new invoice F4 to R2.
  book(9, 2025, 1, {{"1100", "Debit", "605.00"}, {"1300", "Credit", "605.00", "F2", "R1"}}, "BNK");
  // Raises R2's balance in 2025 to 50.00 + 2000.00 + 100.00 = 2150.00.
  book(10, 2025, 2, {{"1300", "Debit", "100.00", "F4", "R2"}, {"8000", "Credit", "100.00"}}, "VK");
  // Ledger 1300 in 2025: 2665.00 - 605.00 + 100.00 = 2160.00, of which 10.00 has no relation.
  EXPECT_EQ(*server_.pool()
                 .fetch_one("SELECT SUM(CASE debit_credit WHEN 'Debit' THEN amount ELSE -amount "
                            "END) FROM transaction_lines tl JOIN transactions t ON t.company_id "
                            "= tl.company_id AND t.id = tl.transaction_id WHERE t.company_id = "
                            "'A' AND t.fiscal_year = 2025 AND tl.account_id = '1300'")
                 ->f64(0),
            2160.0);

  json debtors = ok(server_.get("/api/v1/reports/debtors?company_id=A&fiscal_year=2025", klant_));
  // R1 is missing because its 605.00 from the opening is cancelled by the payment. The 10.00
  // without relation belongs to nobody, which explains the difference between 2150.00 here and
  // 2160.00 in the ledger.
  EXPECT_EQ(debtors["items"],
            (json{{{"relation_id", "R2"}, {"relation_name", "Klant Twee"}, {"debit", "2150.00"},
                   {"credit", "0"}, {"balance", "2150.00"}}}));
  EXPECT_EQ(debtors["total_open"], "2150.00");
  json creditors =
      ok(server_.get("/api/v1/reports/creditors?company_id=A&fiscal_year=2025", klant_));
  // The creditor's balance is reported as a positive amount although it stands on the credit side.
  EXPECT_EQ(creditors["items"],
            (json{{{"relation_id", "S1"}, {"relation_name", "Leverancier"}, {"debit", "0"},
                   {"credit", "300.00"}, {"balance", "300.00"}}}));
  json aging = ok(server_.get("/api/v1/reports/aging?company_id=A&fiscal_year=2025", klant_));
  ASSERT_EQ(aging["items"].size(), 1u);
  EXPECT_EQ(aging["items"][0]["relation_id"], "R2");
  EXPECT_EQ(aging["totals"]["total"], "2150.00");
  json creditor_aging =
      ok(server_.get("/api/v1/reports/aging?company_id=A&fiscal_year=2025&type=creditors", klant_));
  EXPECT_EQ(creditor_aging["totals"]["total"], "300.00");

  // The open items read the invoices where they were booked and leave the opening out, so
  // nothing counts twice: F3 and F4 of R2 and I1 of S1 are open.
  json items = ok(server_.get("/api/v1/bank/open-items?company_id=A", klant_));
  std::vector<std::string> open;
  for (const auto& i : items["items"])
    open.push_back(i["relation_id"].get<std::string>() + " " + i["invoice_ref"].get<std::string>() +
                   " " + i["open_amount"].get<std::string>());
  // Sorted so that the comparison does not depend on the order of the answer.
  std::sort(open.begin(), open.end());
  // F3 is 2420.00 less the 420.00 paid; with the opening line counted as well it would be 4000.00.
  // The 50.00 without an invoice reference is not listed, and F2 is settled by the payment made in
  // 2025.
  EXPECT_EQ(open, (std::vector<std::string>{"R2 F3 2000.00", "R2 F4 100.00"}));
  json payable = ok(server_.get("/api/v1/bank/open-items?company_id=A&kind=creditor", klant_));
  ASSERT_EQ(payable["items"].size(), 1u);
  EXPECT_EQ(payable["items"][0]["open_amount"], "300.00");
}

// Makes the last part of the close fail and checks that nothing of it remains, then lets the same
// close succeed to check its dates.
TEST_F(YearEnd, AFailedCloseLeavesNothingAndDatesFollowThePeriods) {
  setting("fiscal_year_start_month", "7");
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2024", boek_).status, 200);
  book(1, 2024, 2, {{"1300", "Debit", "50"}, {"8000", "Credit", "50"}});
  // The opening booking cannot be stored: the closing booking and the closed periods go too.
  server_.exec("CREATE TRIGGER no_opening BEFORE INSERT ON transactions WHEN NEW.description = "
               "'Opening balance 2025' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The trigger matches the opening booking alone, so the failure comes while that booking is
  // stored and whatever was written before it has to be rolled back.
  EXPECT_EQ(post("/api/v1/yearend/2024/close?company_id=A", admin_).status, 500);
  // Just the booking seeded above is left.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE fiscal_year = 2025"), 0);
  // The pattern covers both the close and the rerun action.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'year_close%'"), 0);
  // With the trigger gone the same close must go through, which shows that the failed attempt left
  // nothing in its way.
  server_.exec("DROP TRIGGER no_opening");
  // A fiscal year from July: dated on the end of period 12 and the start of the next period 1.
  EXPECT_EQ(close()["status"], "closed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'Year-end closing 2024 "
                  "- result to equity' AND date = '2025-06-30' AND period_number = 12"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'Opening balance 2025' "
                  "AND date = '2025-07-01' AND period_number = 0 AND fiscal_year = 2025"),
            1);
}

// A year without periods closes on the last day its start month gives, not on 31 December.
TEST_F(YearEnd, AYearWithoutPeriodsClosesOnTheLastDayOfItsOwnYear) {
  setting("fiscal_year_start_month", "7");
  book(1, 2024, 2, {{"1300", "Debit", "50"}, {"8000", "Credit", "50"}});
  // Guards the premise of the test: with periods present the date would come from period 12, and
  // the calculation from the start month would go untested.
  ASSERT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'A' AND fiscal_year = 2024"), 0);
  EXPECT_EQ(close()["status"], "closed");
  // Twelve months from 1 July 2024 end on 30 June 2025, the same date a close with periods gives.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'Year-end closing 2024 "
                  "- result to equity' AND date = '2025-06-30' AND period_number = 12"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE description = 'Opening balance 2025' "
                  "AND date = '2025-07-01'"),
            1);
}

// Sends the same close from four threads and expects one of them to do the work while the others
// find it done.
TEST_F(YearEnd, FourClosesAtOnceWriteOnePair) {
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2024", boek_).status, 200);
  book(1, 2024, 2, {{"1300", "Debit", "50"}, {"8000", "Credit", "50"}});
  // Sized beforehand, so that each thread writes to an element of its own and no lock is needed.
  std::vector<std::string> statuses(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      RawResponse r = post("/api/v1/yearend/2024/close?company_id=A", admin_);
      // On an error the body takes the place of the status, so a failed comparison shows what the
      // server answered.
      statuses[i] = r.status == 200 ? json::parse(r.body)["status"].get<std::string>() : r.body;
    });
  for (auto& t : threads) t.join();
  // Which thread comes first is not fixed; sorting puts the three already_closed ahead of the one
  // closed.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::string>{"already_closed", "already_closed",
                                                "already_closed", "closed"}));
  // One closing and one opening booking, not one pair for each request.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'A' AND id > 1000"), 2);
}

// Checks the reminder to close a year in three states: no year closed, one closed with the next
// still open, and all past years closed.
TEST_F(YearEnd, TheDashboardAsksForTheEarliestOpenYearOnceAYearIsClosed) {
  // The dashboard's "today" is the server's calendar date, so the years follow it.
  const int y = core::today_local().year();
  // Condenses the reminder to its severity and parameters, or "none" when the list has no such
  // item.
  auto year_item = [&] {
    const json a = ok(server_.request("GET", "/api/v1/action-items?company_id=A", boek_, ""));
    for (const auto& item : a["items"])
      if (item["type"] == "year_not_closed")
        return item["severity"].get<std::string>() + " " + item["title_params"].dump();
    return std::string("none");
  };
  const std::string older = std::to_string(y - 2), last = std::to_string(y - 1);
  // Periods are generated for the oldest year alone; closing it generates those of the year after.
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=" + older, boek_).status, 200);
  book(1, y - 2, 3, {{"1300", "Debit", "121.00"}, {"8000", "Credit", "121.00"}});
  book(2, y - 1, 3, {{"4000", "Debit", "50.00"}, {"1100", "Credit", "50.00"}});
  // Two past years hold bookings and are open, yet nothing is asked: the reminder depends on an
  // earlier year having been closed.
  EXPECT_EQ(year_item(), "none") << "no year closed yet";

  ok(post("/api/v1/yearend/" + older + "/close?company_id=A", admin_));
  // The year is a number in the parameters, so it is printed without quotes.
  EXPECT_EQ(year_item(), "urgent {\"year\":" + last + "}");

  ok(post("/api/v1/yearend/" + last + "/close?company_id=A", admin_));
  EXPECT_EQ(year_item(), "none") << "only this year is open";
}

// Tries the reopen with a clerk whose right comes from another company and with an API key, and
// the close with a client.
TEST_F(YearEnd, WhoMayReopen) {
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2024", boek_).status, 200);
  close();
  // A clerk holding the delete key only through a group of company default.
  const std::string clerk_id = server_.add_user("clerk", "A", "Boekhouder");
  Caller clerk = server_.login(clerk_id);
  server_.exec("INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'default', ?1, id "
               "FROM groups WHERE company_id = 'default' AND name = 'Boekhouder'",
               {clerk_id});
  server_.exec("INSERT INTO group_permissions (company_id, group_id, permission_key) SELECT "
               "'default', id, 'booking.delete' FROM groups WHERE company_id = 'default' AND "
               "name = 'Boekhouder'");
  // The delete key is held in company default, while the reopen concerns company A, so it must not
  // help here.
  RawResponse denied = post("/api/v1/yearend/2024/reopen?company_id=A", clerk);
  EXPECT_EQ(denied.status, 400);
  EXPECT_NE(denied.body.find("error.permission_denied"), std::string::npos);
  EXPECT_EQ(post("/api/v1/yearend/2024/close?company_id=A", klant_).status, 400);
  // An API key of an administrator of A counts as that user in A.
  Caller key = server_.api_key(server_.add_user("keyadmin", "A", "Admin"), "A");
  // The answer "reopened" also shows that the refused attempt above had left the year closed.
  EXPECT_EQ(reopen("", &key)["status"], "reopened");
  // The join ties the log entry to the user behind the key, so an action through a key can still
  // be traced to a person's account.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log a JOIN users u ON u.id = a.user_id WHERE "
                  "a.action = 'year_reopen' AND u.username = 'keyadmin'"),
            1);
}

// Seeds data inside and outside 2024 for the hints, then ticks steps off as different callers, at
// the same time, and with wrong keys.
TEST_F(YearEnd, ChecklistHintsAndSteps) {
  const std::string path = "/api/v1/yearend/2024/checklist";
  // One line falls in 2024 and one on the last day of 2023; the pending count of 1 below shows
  // that the year limits it.
  server_.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, "
               "debit_credit, dedup_hash) VALUES ('A', '2024-05-01', '1', 'Debit', 'h1'), ('A', "
               "'2023-12-31', '1', 'Debit', 'h2')");
  // Received in 2025, so it does not count for 2024 and the second hint is true with nothing
  // pending.
  server_.exec("INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('A', "
               "1, '2025-01-02 10:00:00')");
  // Account 4000 of fa1 has a booking in 2024 and 4100 of fa2 has none, so one asset lacks its
  // depreciation. fa3 was bought after the year: it counts in the total of 3 but not as missing.
  server_.exec("INSERT INTO fixed_assets (id, company_id, description, purchase_date, "
               "purchase_price, expense_account_id) VALUES ('fa1', 'A', 'Auto', '2022-01-01', "
               "'1', '4000'), ('fa2', 'A', 'Pc', '2023-01-01', '1', '4100'), ('fa3', 'A', "
               "'Nieuw', '2025-02-01', '1', '4200')");
  book(1, 2024, 3, {{"4000", "Debit", "10"}, {"1100", "Credit", "10"}});
  // 1500.00 less 200.00 gives the balance of 1300.00 in the fourth hint.
  book(2, 2024, 3, {{"21000", "Debit", "1500.00"}, {"21000", "Credit", "200.00"}});
  // Three quarters out of four, so the VAT step is not yet fulfilled.
  for (int q = 1; q <= 3; ++q)
    server_.exec("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, "
                 "period_number) VALUES ('A', 2024, 'quarter', ?1)",
                 {q});
  ASSERT_EQ(post("/api/v1/periods?company_id=A&year=2024", boek_).status, 200);
  ASSERT_EQ(post("/api/v1/periods/close?company_id=A&year=2024&period=1", boek_).status, 200);

  json steps = ok(server_.get(path + "?company_id=A", klant_))["steps"];
  // Fatal, because the hints are read by position up to index 9.
  ASSERT_EQ(steps.size(), 10u);
  // Pairs the server's verdict with its figures. A null verdict means that the server does not
  // judge the step; it may still give figures, as the account balance at index 3 does.
  auto hint = [&](int i) { return json{steps[i]["auto_status"], steps[i]["auto_detail"]}; };
  EXPECT_EQ(steps[0]["key"], "bank_imported");
  EXPECT_EQ(hint(0), (json{false, {{"pending", 1}}}));
  EXPECT_EQ(hint(1), (json{true, {{"pending", 0}}}));
  EXPECT_EQ(hint(2), (json{nullptr, nullptr}));
  EXPECT_EQ(hint(3), (json{nullptr, {{"account_balance", "1300.00"}}}));
  EXPECT_EQ(hint(4), (json{false, {{"assets_total", 3}, {"assets_missing_depreciation", 1}}}));
  EXPECT_EQ(hint(6), (json{false, {{"quarters_filed", 3}, {"months_filed", 0}}}));
  EXPECT_EQ(hint(9), (json{false, {{"closed", 1}, {"total", 12}}}));
  EXPECT_EQ(steps[9]["key"], "periods_closed");
  EXPECT_EQ(steps[0]["completed_at"], nullptr);
  EXPECT_EQ(steps[0]["marked_na"], false);

  // Ticked off by a session user and by an API key's user; both are named.
  const std::string step = path + "/bank_imported?company_id=A";
  json done = ok(server_.request("PUT", step, boek_, R"({"company_id":"A","completed":true})"));
  EXPECT_EQ(done["step_key"], "bank_imported");
  EXPECT_EQ(done["completed_by_name"], "boek");
  EXPECT_FALSE(done["completed_at"].is_null());
  Caller key = server_.api_key(server_.add_user("shop", "A", "Boekhouder"), "A");
  // Ticking off a step that is already done succeeds and puts the last caller's name on it.
  done = ok(server_.request("PUT", step, key, R"({"company_id":"A","completed":true})"));
  EXPECT_EQ(done["completed_by_name"], "shop");
  // Ticking steps off keeps the year-end books: a client reads the list but changes nothing.
  RawResponse refused = server_.request("PUT", step, klant_, R"({"company_id":"A","completed":false})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("error.permission_denied"), std::string::npos) << refused.body;
  json na = ok(server_.request("PUT", step, admin_,
                               R"({"company_id":"A","marked_na":true,"notes":""})"));
  // Marking a step as not applicable clears its completion together with the name. An empty note
  // comes back as an empty text, not as null.
  EXPECT_EQ(na, (json{{"step_key", "bank_imported"}, {"completed_at", nullptr},
                      {"completed_by", nullptr}, {"completed_by_name", nullptr},
                      {"marked_na", true}, {"notes", ""}}));
  // Keys are case-sensitive. The client may not change steps at all, yet is told about the key, so
  // the key is checked before the permission.
  RawResponse bad = server_.request("PUT", path + "/Bank_Imported?company_id=A", klant_, R"({"company_id":"A"})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("error.invalid_step_key"), std::string::npos);
  // The key is judged before the company: a company the caller may not use refuses valid keys.
  const std::string elsewhere = R"({"company_id":"default","completed":true})";
  EXPECT_EQ(server_.request("PUT", path + "/nope?company_id=A", klant_, elsewhere).status, 400);
  // The same body with a valid key gets as far as the company check and is refused with 403.
  EXPECT_EQ(server_.request("PUT", path + "/inventory?company_id=A", klant_, elsewhere).status,
            403);

  // Two changes of one step at once: neither is lost.
  std::thread a([&] {
    server_.request("PUT", path + "/inventory?company_id=A", admin_, R"({"company_id":"A","notes":"telling"})");
  });
  std::thread b([&] {
    server_.request("PUT", path + "/inventory?company_id=A", boek_, R"({"company_id":"A","completed":true})");
  });
  // Both requests must have finished before the row is counted.
  a.join();
  b.join();
  // Each request sets a field the other does not mention. If one wrote back the whole row as it
  // had read it, it would erase the other's change and this count would be 0.
  EXPECT_EQ(count("SELECT COUNT(*) FROM year_end_checklist WHERE step_key = 'inventory' AND "
                  "notes = 'telling' AND completed_at IS NOT NULL"),
            1);

  // A hint whose figures cannot be read fails the answer instead of showing the step done.
  server_.exec("ALTER TABLE bank_staging_lines RENAME TO bank_staging_lines_gone");
  // The renamed table makes the query behind the bank hint fail, and with it the whole answer.
  EXPECT_EQ(server_.get(path + "?company_id=A", klant_).status, 500);
}

// Checks two reports: gaps in the booking numbers of the company, and duplicates and gaps in the
// invoice references of each journal.
TEST_F(PeriodRoutes, NumberControl) {
  // Without bookings the bounds are null rather than 0, and nothing counts as missing.
  EXPECT_EQ(ok(server_.get("/api/v1/number-control/gaps?company_id=A", klant_)),
            (json{{"min", nullptr}, {"max", nullptr}, {"present", 0}, {"expected", 0},
                  {"missing", 0}, {"gaps", json::array()}}));
  // Odd numbers go to 2024 and even ones to 2023, so the gaps found below must come from the
  // numbers of both years taken together.
  for (std::int64_t id : {1, 2, 5, 6, 9}) book(id, 2023 + static_cast<int>(id % 2), 1, {});
  // From 1 to 9 makes nine expected numbers, of which five are present: 3 to 4 and 7 to 8 are
  // missing.
  EXPECT_EQ(ok(server_.get("/api/v1/number-control/gaps?company_id=A", klant_)),
            (json{{"min", 1}, {"max", 9}, {"present", 5}, {"expected", 9}, {"missing", 4},
                  {"gaps", {{{"from", 3}, {"to", 4}, {"count", 2}},
                            {{"from", 7}, {"to", 8}, {"count", 2}}}}}));

  // The two references built with this differ in their last digit alone, and their digit run is
  // far too long for an integer type.
  const std::string long_digits(70000, '0');
  // F002 occurs twice within this booking and once in the next. F99 has two digits where the
  // others have three.
  book(20, 2024, 1, {{"1300", "Debit", "1", "F001"}, {"1300", "Debit", "1", "F002"},
                     {"1300", "Debit", "1", "F002"}, {"1300", "Debit", "1", "F99"}}, "VK");
  book(21, 2024, 1, {{"1300", "Debit", "1", "F004"}, {"1300", "Debit", "1", "F002"},
                     {"1300", "Debit", "1", "INV-A"},
                     {"1300", "Debit", "1", "X" + long_digits + "1"},
                     {"1300", "Debit", "1", "X" + long_digits + "3"}}, "VK");
  // The same references in another journal: F001 here is no duplicate of the one in VK, and F003
  // does not fill the gap there.
  book(22, 2024, 1, {{"1600", "Credit", "1", "F001"}, {"1600", "Credit", "1", "F003"}}, "IK");
  // B2 is missing here, but a bank journal is not checked, so two journals are reported.
  book(23, 2024, 1, {{"1100", "Debit", "1", "B1"}, {"1100", "Debit", "1", "B3"}}, "BNK");
  json refs = ok(server_.get("/api/v1/number-control/invoice-refs?company_id=A&fiscal_year=2024",
                             klant_));
  EXPECT_EQ(refs["fiscal_year"], 2024);
  ASSERT_EQ(refs["journals"].size(), 2u);
  EXPECT_EQ(refs["journals"][0],
            (json{{"journal_id", "IK"}, {"journal_type", "Purchase"}, {"ref_count", 2},
                  {"duplicates", json::array()},
                  {"numeric_gaps", {{{"prefix", "F"}, {"from", 1}, {"to", 3},
                                     {"missing", {"F002"}}}}},
                  {"non_numeric_refs", 0}}));
  const json& vk = refs["journals"][1];
  // Distinct references, not lines: F001, F002, F004, F99, INV-A and the two long ones make seven.
  EXPECT_EQ(vk["ref_count"], 7);
  // The count is 2 although three lines carry F002: it counts the bookings that use the reference,
  // not the lines.
  EXPECT_EQ(vk["duplicates"], (json{{{"ref", "F002"}, {"count", 2}}}));
  // The series ends at 4, so F99 is not part of it: references of a different digit length are not
  // joined into one series. Otherwise the gap would run on to 99.
  EXPECT_EQ(vk["numeric_gaps"],
            (json{{{"prefix", "F"}, {"from", 1}, {"to", 4}, {"missing", {"F003"}}}}));
  // INV-A and the two references whose digit runs are too long to write back.
  EXPECT_EQ(vk["non_numeric_refs"], 3);
  // Unlike the gaps check, this report needs a fiscal year and refuses a request without one.
  EXPECT_EQ(server_.get("/api/v1/number-control/invoice-refs?company_id=A", klant_).status, 400);
}

}  // namespace
}  // namespace korvanta
