// The mails of the background loops (the VAT-return deadline reminder and the weekly summary)
// and the weekly summary's delivery, against a real SMTP server (aiosmtpd on a loopback port)
// with a fixed clock.

#include <gtest/gtest.h>

#include <set>

#include "testing/database.h"
#include "core/encoding.h"
#include "db/settings_store.h"
#include "email/deadline_reminder.h"
#include "email/monthly_pl.h"
#include "email/weekly_summary.h"
#include "testing/smtp_server.h"
#include "testing/log_capture.h"
#include "testing/bookings.h"

namespace korvanta::email {
namespace {

using core::Date;

// This helper and the two below take the parsed value without checking it, so they are only for
// well-formed literals.
Date ymd(const char* text) { return *Date::parse(text); }
// The text carries no offset and is read as UTC, whatever zone the test machine is in.
core::Instant utc(const char* text) { return core::from_utc(*core::DateTime::parse(text)); }
core::Decimal amount(const char* text) { return *core::Decimal::parse(text); }
// A delivery's error text; a delivery that went reads as its recipient in brackets.
std::string refusal(const core::Result<std::string>& sent) {
  // Success and failure both become one string, so a single EXPECT_EQ covers either outcome and
  // shows the error text when it differs.
  return sent ? "(sent to " + *sent + ")" : sent.error().text();
}

// The lambda is called on the spot: fill needs a mutable object, while the finished key is const.
const master_key::Key kKey = [] {
  master_key::Key k;
  k.fill(3);
  return k;
}();

// A database with companies acme and other (and default and system), mail set up against the
// test server, and a clock that the test sets.
class LoopMails : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
  // Constructed before SetUp runs, which needs the port the server listens on.
  testing::SmtpServer server{{}};
  // 10 June 2024 is a Monday; the day settings of the cycle test rest on that.
  core::FixedClock clock{utc("2024-06-10 10:00:00")};

  void SetUp() override {
    db.exec("INSERT INTO companies (id, name) VALUES ('default', 'Standaard'), ('system', 'S')");
    set("default", "smtp_host", "127.0.0.1");
    set("default", "smtp_port", std::to_string(server.port()));
    set("default", "smtp_tls", "none");
    // Only a pointer is handed over, so the clock has to outlive its use; a later set or advance
    // on the member is seen at once by the code under test.
    core::set_clock(&clock);
  }
  // Takes the pointer back before the fixture, and the clock with it, is destroyed; otherwise the
  // next test would read a dead object.
  void TearDown() override { core::set_clock(nullptr); }

  void set(const std::string& company, const std::string& key, const std::string& value) {
    // A failed ASSERT leaves only this helper, not the test that called it; the test runs on
    // without the setting.
    ASSERT_TRUE(db::set_setting(db.pool(), company, key, value));
  }
  // (recipient, subject, body with LF line ends) of every message received.
  std::vector<std::tuple<std::string, std::string, std::string>> mails() {
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    // The list holds everything received since the server started, so the counts the tests expect
    // add up over a whole test.
    for (const auto& m : server.messages()) {
      auto bytes = core::hex_decode(m["body_hex"].get<std::string>());
      std::string body(bytes->begin(), bytes->end());
      // Erases just the CR of each pair, so "a\r\nb" becomes "a\nb"; a CR without an LF after it
      // stays. The search ends because every turn removes one pair.
      for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;) body.erase(at, 1);
      out.emplace_back(m["to"].get<std::string>(), m["subject"].get<std::string>(), body);
    }
    return out;
  }
};

// ---- the reminder ---------------------------------------------------------------------------

TEST(DeadlineReminder, TheNearestReturnAndItsDaysLeftAroundMonthAndYearEnds) {
  struct Case {
    const char* today;
    unsigned quarter;
    std::int32_t year;
    const char* deadline;
    std::int64_t days_left;
  };
  // The rows take the first and last days of the month groups, where the choice of quarter flips.
  // They also show where the 30-day window opens: on the 1st when the deadline month has 31 days
  // (1 July gives 30, 30 June gives 31), but on 31 March for the first quarter, as April has 30.
  // 29 February 2024 counts 31 days to 31 March and 30 more, 61 in all.
  for (const Case& c : std::initializer_list<Case>{
           {"2025-01-01", 4, 2024, "2025-01-31", 30},
           {"2025-01-31", 4, 2024, "2025-01-31", 0},
           {"2025-02-01", 1, 2025, "2025-04-30", 88},
           {"2024-02-29", 1, 2024, "2024-04-30", 61},
           {"2025-03-31", 1, 2025, "2025-04-30", 30},
           {"2025-04-01", 1, 2025, "2025-04-30", 29},
           {"2025-04-30", 1, 2025, "2025-04-30", 0},
           {"2025-05-01", 2, 2025, "2025-07-31", 91},
           {"2025-06-30", 2, 2025, "2025-07-31", 31},
           {"2025-07-01", 2, 2025, "2025-07-31", 30},
           {"2025-07-31", 2, 2025, "2025-07-31", 0},
           {"2025-08-01", 3, 2025, "2025-10-31", 91},
           {"2025-09-30", 3, 2025, "2025-10-31", 31},
           {"2025-10-31", 3, 2025, "2025-10-31", 0},
           {"2025-11-01", 4, 2025, "2026-01-31", 91},
           {"2025-12-31", 4, 2025, "2026-01-31", 31},
       }) {
    const DueReturn r = due_return(ymd(c.today));
    EXPECT_EQ(r.quarter, c.quarter) << c.today;
    EXPECT_EQ(r.year, c.year) << c.today;
    EXPECT_EQ(r.deadline, ymd(c.deadline)) << c.today;
    // The window is not due_return's concern: it reports 88 or 91 days just as well, and the
    // caller decides whether to mail.
    EXPECT_EQ(r.days_left, c.days_left) << c.today;
  }
}

// Moves the clock through one return's window and then to another return, checking the mail, the
// marker row and the log together. The database is kept throughout, so each step starts from the
// markers the earlier ones left.
TEST_F(LoopMails, ReminderGoesOutOncePerReturnInsideItsWindow) {
  set("default", "notification_email", "admin@example.nl");
  testing::LogCapture log("korvanta::email::deadline_reminder", spdlog::level::info);
  // Noon UTC is the same calendar date in zones from UTC-12 to UTC+11, so the local date the
  // reminder works with does not hang on the machine's zone there.
  clock.set(utc("2025-03-20 12:00:00"));  // Q1 is 41 days away
  run_deadline_reminder(db.pool(), kKey);
  EXPECT_TRUE(mails().empty());

  clock.set(utc("2025-03-31 12:00:00"));
  run_deadline_reminder(db.pool(), kKey);
  run_deadline_reminder(db.pool(), kKey);  // the marker holds the second turn back
  auto sent = mails();
  // ASSERT rather than EXPECT, since the lines below index into the list.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<0>(sent[0]), "admin@example.nl");
  EXPECT_EQ(std::get<1>(sent[0]), "Korvanta - OB-aangifte deadline Q1 2025");
  // The transport ends the last line.
  EXPECT_EQ(std::get<2>(sent[0]),
            "De deadline voor de OB-aangifte Q1 2025 is over 30 dagen (30-04-2025).\n\nLog in om "
            "de aangifte te controleren.\n");
  // Value and description are joined so that one query checks the whole row; the key carries the
  // year and quarter that due_return gave.
  EXPECT_EQ(db.text("SELECT value || '|' || description FROM settings WHERE company_id = "
                    "'default' AND key = 'ob_deadline_notified_2025_Q1'"),
            "true|Auto-set by notification");
  // Three turns have run by now: the one outside the window and the one held back by the marker
  // log nothing.
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].text, "OB deadline reminder sent to admin@example.nl");

  // Only the exact "true" counts as sent; on the deadline day itself 0 days are left.
  set("default", "ob_deadline_notified_2025_Q1", "TRUE");
  clock.set(utc("2025-04-30 08:00:00"));
  // The overwritten marker lets a second mail out for the same return, and the successful send
  // then sets it to "true" again.
  run_deadline_reminder(db.pool(), kKey);
  sent = mails();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(std::get<2>(sent[1]).find("is over 0 dagen (30-04-2025)"), std::string::npos);

  // 1 January reminds of the previous year's fourth quarter.
  clock.set(utc("2025-01-01 08:00:00"));
  // The marker key is built from the return's year and quarter, so the one for Q1 2025 does not
  // hold this mail back. The clock going backwards does not matter either, as a marker stores no
  // moment.
  run_deadline_reminder(db.pool(), kKey);
  sent = mails();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(std::get<1>(sent[2]), "Korvanta - OB-aangifte deadline Q4 2024");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM settings WHERE key = 'ob_deadline_notified_2024_Q4' "
                     "AND value = 'true'"),
            1);
}

// Two kinds of missing mail: without settings the turn ends quietly, while a server that cannot be
// reached gives an error in the log and another attempt at the next turn.
TEST_F(LoopMails, ReminderWithoutMailSettingsIsSilentAndAFailedSendIsRetried) {
  testing::LogCapture log("korvanta::email::deadline_reminder", spdlog::level::info);
  clock.set(utc("2025-04-01 12:00:00"));
  run_deadline_reminder(db.pool(), kKey);  // no recipient
  set("default", "notification_email", "admin@example.nl");
  set("default", "smtp_host", "");
  // The recipient is set now, so the turn gets as far as the empty host and ends there.
  run_deadline_reminder(db.pool(), kKey);  // no mail server
  EXPECT_TRUE(log.events().empty());

  set("default", "smtp_host", "127.0.0.1");
  set("default", "smtp_port", "1");  // nothing listens there
  run_deadline_reminder(db.pool(), kKey);
  // Reaches the send again because the first failure left no marker; had it left one, there would
  // be one error below instead of two.
  run_deadline_reminder(db.pool(), kKey);
  auto errors = log.at(spdlog::level::err);
  ASSERT_EQ(errors.size(), 2u);
  // Only the start is compared, as the rest is the reason for the failed connection.
  EXPECT_TRUE(
      errors[0].text.starts_with("Failed to send OB deadline email: Failed to send email: "))
      << errors[0].text;
  // In LIKE an underscore matches any single character, which can only widen this search, so a
  // count of 0 still proves that no marker exists.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM settings WHERE key LIKE 'ob_deadline_notified_%'"), 0);
  EXPECT_TRUE(mails().empty());
}

// ---- the weekly summary ----------------------------------------------------------------------

TEST(WeeklySummary, ThePreviousWeekFromEveryWeekday) {
  // Monday 10 June through Sunday 16 June 2024: every day of one week must give the same completed
  // week before it, so a summary's period does not depend on the day chosen for sending.
  for (const char* today : {"2024-06-10", "2024-06-11", "2024-06-12", "2024-06-13", "2024-06-14",
                            "2024-06-15", "2024-06-16"}) {
    EXPECT_EQ(previous_week(ymd(today)), std::pair(ymd("2024-06-03"), ymd("2024-06-09"))) << today;
  }
  // 1 January 2025 is a Wednesday in the week that starts on 30 December 2024, so the week before
  // it runs from 23 to 29 December.
  EXPECT_EQ(previous_week(ymd("2025-01-01")), std::pair(ymd("2024-12-23"), ymd("2024-12-29")));
  // A Monday gives the seven days that ended the day before; here they also span 29 February.
  EXPECT_EQ(previous_week(ymd("2024-03-04")), std::pair(ymd("2024-02-26"), ymd("2024-03-03")));
}

TEST(WeeklySummary, DaySettingAndTheMarkerRule) {
  // Days are numbered from Monday = 1 to Sunday = 7 and case is ignored. Spaces are not trimmed,
  // and a text that is no English day name, the empty one included, counts as Monday.
  for (auto [value, day] : std::vector<std::pair<const char*, unsigned>>{{"friday", 5},
                                                                         {"Friday", 5},
                                                                         {"FRIDAY", 5},
                                                                         {"sunday", 7},
                                                                         {" friday", 1},
                                                                         {"vrijdag", 1},
                                                                         {"", 1},
                                                                         {"tuesday", 2}})
    EXPECT_EQ(summary_weekday(value), day) << value;

  // A marker blocks until it is at least 23 hours old, and one that cannot be read as a moment
  // does not block. That makes the row with the lower-case "t" telling: it lies half a second
  // after the 23-hour limit, and its false shows that the fraction and the "Z" were understood, as
  // an unreadable marker would have given true.
  const core::Instant now = utc("2024-06-10 10:00:00");
  for (auto [marker, allows] : std::vector<std::pair<const char*, bool>>{
           {"", true},
           {"2024-06-09T11:01:00+00:00", false},  // 22:59 ago
           {"2024-06-09T11:00:00+00:00", true},   // exactly 23 hours
           {"2024-06-09T13:00:00+02:00", true},   // the same instant written in another zone
           {"2024-06-09t11:00:00.5Z", false},
           {"2024-06-10T11:00:00+00:00", false},  // in the future
           {"gisteren", true},
           {"2024-06-01 10:00:00", true}})  // no offset: not a moment
    EXPECT_EQ(marker_allows_mail(marker, now), allows) << marker;
}

TEST(WeeklySummary, TextOfALossWeek) {
  // Filled by hand, without a database, so that this test covers wording and number format alone.
  WeeklySummary s;
  s.transaction_count = 12;
  // Three decimals, to show that the text rounds to cents: 1234567.891 is printed as 1.234.567,89.
  s.total_debit = amount("1234567.891");
  s.mails_received = 3;
  s.mails_pending = 7;
  s.revenue = amount("1000.00");
  s.costs = amount("1250.50");
  // The negative result is what brings "(verlies)" into the label; the minus sign stays in the
  // amount as well.
  s.result = amount("-250.50");
  s.week_start = ymd("2024-06-03");
  s.week_end = ymd("2024-06-09");
  auto [subject, body] = weekly_summary_text("Acme BV", s);
  EXPECT_EQ(subject, "Weekoverzicht 03-06 t/m 09-06-2024 — Acme BV");
  EXPECT_EQ(body,
            "Beste,\n"
            "\n"
            "Kort weekoverzicht voor Acme BV (03-06-2024 t/m 09-06-2024):\n"
            "\n"
            "BOEKINGEN\n"
            "---------\n"
            "  Aantal boekingen        : 12\n"
            "  Totaal debet            : € 1.234.567,89\n"
            "\n"
            "MAILBOX (BONNEN)\n"
            "----------------\n"
            "  Ontvangen deze week     : 3\n"
            "  Wachtend op verwerking  : 7\n"
            "\n"
            "WINST & VERLIES (week)\n"
            "----------------------\n"
            "  Opbrengsten             : € 1.000,00\n"
            "  Kosten                  : € 1.250,50\n"
            "  Resultaat (verlies)     : € -250,50\n"
            "\n"
            "Automatisch verzonden door Korvanta.\n");
}

// Bookings of acme in the week 3-9 June 2024 and around it.
void book_week(const testing::CompanyDatabase& db) {
  // No journal "GONE" is added, on purpose: booking 4 refers to it and must still be counted.
  db.exec(
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
      "('acme', 'MEM', 'Memoriaal', 'Memorial'), ('acme', 'OPEN', 'Opening', 'Opening')");
  // The cash account is a balance account, so its lines count towards the total debit but not
  // towards revenue or costs.
  db.exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1000', 'Kas', 'Balance'), ('acme', '4000', 'Huur', 'ProfitLoss'), "
      "('acme', '8000', 'Omzet', 'ProfitLoss')");
  struct Booking {
    int id;
    const char* journal;
    const char* date;
    const char* debit_account;
    const char* credit_account;
    const char* amount;
  };
  // The bookings that count are 1, 2 and 4: total debit 1000.00 + 1250.50 + 10.00 = 2260.50,
  // revenue 1000.00 + 10.00 = 1010.00, and costs 1250.50 + 10.00 = 1260.50. Booking 4 puts its
  // 10.00 on both the cost and the revenue account, so it leaves the result at -250.50.
  for (const Booking& b : std::initializer_list<Booking>{
           {1, "MEM", "2024-06-03", "1000", "8000", "1000.00"},   // revenue
           {2, "MEM", "2024-06-09", "4000", "1000", "1250.50"},   // costs, last day
           {3, "OPEN", "2024-06-05", "1000", "8000", "9999.00"},  // opening: never counts
           {4, "GONE", "2024-06-04", "4000", "8000", "10.00"},    // journal row missing: counts
           {5, "MEM", "2024-06-10", "1000", "8000", "500.00"},    // the next week
       }) {
    // Both lines carry the same amount on opposite sides, so each booking balances.
    testing::seed_booking(
        db.pool(), {.id = b.id, .journal = b.journal, .date = b.date, .description = "b",
                    .period = 6,
                    .lines = {{.account = b.debit_account, .amount = b.amount, .description = "r"},
                              {.account = b.credit_account, .amount = b.amount, .side = "Credit",
                               .description = "r"}}});
  }
  // Message 1 falls in the week and is the only one received in it. Messages 2 and 3 lie before
  // and after the week but are pending, and the pending count takes no notice of dates. Moments
  // are written with a space and with a "T", so both forms are exercised.
  db.exec(
      "INSERT INTO mailbox_messages (company_id, imap_uid, received_at, status) VALUES "
      "('acme', 1, '2024-06-09 18:30:00', 'processed'), "
      "('acme', 2, '2024-05-01T08:00:00', 'pending'), "
      "('acme', 3, '2024-06-10T00:00:01', 'pending')");
}

// Follows one delivery from the stored bookings to the mail and the recorded moment, then checks
// which recipient wins.
TEST_F(LoopMails, DeliveryGathersTheWeekAndRecordsTheMoment) {
  book_week(db);
  set("acme", "company_name", "Acme BV");
  set("acme", "accountant_email", "boekhouder@example.nl");
  // The date passed in selects the week: 12 June is a Wednesday, so the summary covers 3 to 9
  // June.
  auto sent = deliver_weekly_summary(db.pool(), kKey, "acme", ymd("2024-06-12"), std::nullopt);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(*sent, "boekhouder@example.nl");
  auto got = mails();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<1>(got[0]), "Weekoverzicht 03-06 t/m 09-06-2024 — Acme BV");
  const std::string& body = std::get<2>(got[0]);
  // The totals worked out from the rows of book_week; the body is printed on failure, since a
  // missing line alone would not show what was sent instead.
  for (const char* line :
       {"  Aantal boekingen        : 3\n", "  Totaal debet            : € 2.260,50\n",
        "  Ontvangen deze week     : 1\n", "  Wachtend op verwerking  : 2\n",
        "  Opbrengsten             : € 1.010,00\n", "  Kosten                  : € 1.260,50\n",
        "  Resultaat (verlies)     : € -250,50\n"})
    EXPECT_NE(body.find(line), std::string::npos) << line << body;
  // The moment comes from the clock, still at 10 June 10:00, and not from the 12 June passed as
  // the date.
  EXPECT_EQ(db.text("SELECT value || '|' || description FROM settings WHERE company_id = 'acme' "
                    "AND key = 'weekly_summary_last_sent_at'"),
            "2024-06-10T10:00:00+00:00|Last weekly summary send (ISO timestamp)");

  // weekly_summary_recipient comes before accountant_email; a named recipient before both.
  set("acme", "weekly_summary_recipient", "Week <week@example.nl>");
  // An empty recipient counts as none named, so the setting is used, and it is returned as
  // written, display name included. The moment recorded just above does not stop this delivery: a
  // direct call is not held back by the 23-hour rule.
  EXPECT_EQ(deliver_weekly_summary(db.pool(), kKey, "acme", ymd("2024-06-12"), ""),
            "Week <week@example.nl>");
  EXPECT_EQ(deliver_weekly_summary(db.pool(), kKey, "acme", ymd("2024-06-12"), "x@example.nl"),
            "x@example.nl");
}

// Builds up the recipient settings step by step, for the weekly summary and the monthly statement
// side by side, as the two look in different places.
TEST_F(LoopMails, RecipientsAreTheCompanysElseCompanyDefaults) {
  auto weekly = [&](const char* company) {
    return refusal(
        deliver_weekly_summary(db.pool(), kKey, company, ymd("2024-06-12"), std::nullopt));
  };
  auto monthly = [&](const char* company) {
    return refusal(deliver_monthly_pl(db.pool(), kKey, company, 2024, 5, std::nullopt));
  };
  // acme has no address of its own yet and neither has default, so both deliveries are refused,
  // each with its own text.
  EXPECT_EQ(weekly("acme"), "error.weekly_summary.no_recipient");
  EXPECT_EQ(monthly("acme"), "accountant_email is not configured");
  // Saved for default, the accountant's address serves every company without one of its own.
  set("default", "accountant_email", "kantoor@example.nl");
  EXPECT_EQ(weekly("acme"), "(sent to kantoor@example.nl)");
  EXPECT_EQ(monthly("acme"), "(sent to kantoor@example.nl)");
  // The summary's own recipient comes first, from default as well.
  set("default", "weekly_summary_recipient", "week@kantoor.nl");
  set("other", "accountant_email", "other@example.nl");
  // The summary's recipient from default wins over the accountant's address that the company has
  // itself: the kind of setting is decided first, then whose row it is.
  EXPECT_EQ(weekly("other"), "(sent to week@kantoor.nl)");
  // The monthly statement does not look at weekly_summary_recipient, so the company's own
  // accountant is used.
  EXPECT_EQ(monthly("other"), "(sent to other@example.nl)");
  // A company's own row holds for it, even the empty text.
  set("acme", "accountant_email", "");
  // An empty row is not the same as no row: it stops the fall back to the address of default,
  // which served acme a few lines up.
  EXPECT_EQ(monthly("acme"), "accountant_email is not configured");
  // The pseudo-company system is never mailed, whatever is named.
  EXPECT_EQ(
      refusal(deliver_weekly_summary(db.pool(), kKey, "system", ymd("2024-06-12"), "x@example.nl")),
      "error.weekly_summary.no_recipient");
  EXPECT_EQ(mails().size(), 4u);
}

// Runs the background cycle on a Monday, an hour later and on Tuesday, with companies that differ
// in switch, day and recipient. Log events are checked beside the mails, because a company that is
// passed over leaves no trace in either.
TEST_F(LoopMails, TheCycleMailsOnTheChosenDayOnceAndOnlyWhenSwitchedOn) {
  testing::LogCapture log("korvanta::email::weekly_summary", spdlog::level::info);
  // Monday 10 June 2024.
  for (auto [company, enabled, day] :
       std::vector<std::tuple<const char*, const char*, const char*>>{
           {"acme", "true", "Monday"},
           {"other", "True", "monday"},      // not exactly "true"
           {"system", "true", "monday"}}) {  // never mailed
    set(company, "weekly_summary_enabled", enabled);
    set(company, "weekly_summary_day", day);
    set(company, "accountant_email", std::string(company) + "@example.nl");
  }
  // Switched on for company default, whose day is Tuesday: the companies above keep their own
  // switch and day; bakker, which sets neither, takes both from default.
  set("default", "weekly_summary_enabled", "true");
  set("default", "weekly_summary_day", "tuesday");
  // Added only after the settings of the others, and without a switch or day of its own, to show
  // that a company takes both from default.
  db.exec("INSERT INTO companies (id, name) VALUES ('bakker', 'Bakker')");
  set("bakker", "accountant_email", "bakker@example.nl");
  run_weekly_summaries(db.pool(), kKey);
  // One hour is well short of the 23 that the marker asks for, and it is still Monday, so the
  // marker alone holds acme back.
  clock.advance(std::chrono::hours(1));
  run_weekly_summaries(db.pool(), kKey);  // the marker holds acme back
  auto got = mails();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<0>(got[0]), "acme@example.nl");
  auto events = log.events();
  // No events for other, system, default or bakker: being switched off, excluded or not due today
  // is not logged.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "weekly_summary_loop: company=acme sent to acme@example.nl");

  // Tuesday 23 hours later: the day of default and bakker; acme's marker is old enough, but it
  // is not its day.
  clock.set(utc("2024-06-11 10:00:00"));
  set("default", "accountant_email", "");
  // default is now due but has an empty address, so its delivery fails; bakker's mail must go out
  // all the same. acme's marker dates from Monday 10:00 and is 24 hours old.
  run_weekly_summaries(db.pool(), kKey);
  events = log.events();
  // acme's event from Monday plus two new ones.
  ASSERT_EQ(events.size(), 3u);
  std::set<std::string> tuesday;
  // Starts at 1 to leave out Monday's event. A set is compared because the order in which the
  // cycle takes the companies is not part of what is tested.
  for (std::size_t i = 1; i < events.size(); ++i) tuesday.insert(events[i].text);
  EXPECT_EQ(tuesday, (std::set<std::string>{
                         "weekly_summary_loop: company=bakker sent to bakker@example.nl",
                         "weekly_summary_loop: company=default send failed: "
                         "error.weekly_summary.no_recipient"}));

  // Without a mail server the cycle does nothing at all.
  set("default", "smtp_host", "");
  set("acme", "weekly_summary_day", "tuesday");
  // acme is due today by its new day and its marker is old enough, so the empty host is the one
  // thing that stops its mail. default would log another failure if the cycle got as far as the
  // companies.
  run_weekly_summaries(db.pool(), kKey);
  EXPECT_EQ(log.events().size(), 3u);
  // One mail to acme on Monday and one to bakker on Tuesday.
  EXPECT_EQ(mails().size(), 2u);
}

}  // namespace
}  // namespace korvanta::email
