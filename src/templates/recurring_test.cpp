// The hourly sweep over every company with recurring templates, on a real database file on a
// fixed day: what it books and the log events it writes.

#include "templates/recurring.h"

#include <gtest/gtest.h>

#include "testing/database.h"
#include "testing/log_capture.h"

namespace korvanta::templates {
namespace {

// GoogleTest builds a new fixture object for each test, so each has its own clock_ and db. Both
// companies get the same journal and accounts, which leaves the stored templates as the difference
// between them.
class Sweep : public ::testing::Test {
 protected:
  // The expectations below take today as 2026-04-15, so a due date of 2026-04-11 is booked and one
  // of 2026-05-31 is not. The instant is the last second of that day in UTC.
  Sweep() : clock_(*core::parse_rfc3339("2026-04-15T23:59:59Z")) {
    core::set_clock(&clock_);
    for (const char* company : {"acme", "other"}) {
      db.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, "
              "'MEMO', 'Memoriaal', 'Memorial')",
              {std::string(company)});
      // Accounts 4300 and 1100 carry the ordinary bookings, 1 and 2 the shortest lines. Account
      // 4399 and journal KAS stay out on purpose: two of the fault cases below name them.
      for (const char* account : {"4300", "1100", "1", "2"})
        db.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                "(?1, ?2, 'Rekening', 'Balance')",
                {std::string(company), std::string(account)});
    }
  }
  // The destructor body runs before the members are destroyed, so the global clock is reset while
  // clock_ still exists and no dangling pointer reaches the next test.
  ~Sweep() override { core::set_clock(nullptr); }

  // Writes the row by SQL instead of through save_template, so its checks do not apply and a fault
  // can be stored. `side` goes unescaped into the first line, of 10 on 4300; the second line is a
  // fixed credit of 10 on 1100, so "Debit" gives a balanced booking.
  void add_template(const char* company, const char* id, const char* side, const char* next,
                    int recurring = 1) {
    const std::string lines = std::string(R"([{"account_id":"4300","description":"Huur","amount":"10","debit_credit":")") +
                              side +
                              R"(","relation_id":null},{"account_id":"1100","description":"Bank","amount":"10","debit_credit":"Credit","relation_id":null}])";
    db.exec(
        "INSERT INTO booking_templates (id, company_id, name, journal_id, lines, is_recurring, "
        "recurrence_interval, recurring_day, next_run_date) VALUES (?1, ?2, 'T', 'MEMO', ?3, ?4, "
        "'quarterly', 31, ?5)",
        {id, company, lines, recurring, next});
  }

  core::FixedClock clock_;
  testing::CompanyDatabase db;
};

TEST_F(Sweep, BooksEveryCompanyAndLogsWhatHappened) {
  testing::LogCapture log("korvanta::templates", spdlog::level::debug);
  // Run before any template is added: both companies exist already, yet neither may cause a log
  // event.
  run_recurring_sweep(db.pool());
  EXPECT_TRUE(log.events().empty()) << "no recurring template anywhere: no event";

  // The day is taken from recurring_day each time, not from the previous date: three months after
  // 2025-11-30 gives 31 February, cut to the 28th, and the next step returns to 31 May.
  add_template("acme", "t-acme", "Debit", "2025-11-30");
  // Long overdue but with is_recurring 0, so it must be passed over.
  add_template("acme", "t-off", "Debit", "2025-01-01", 0);
  add_template("other", "t-broken", "debit", "2026-01-01");
  run_recurring_sweep(db.pool());

  // Quarterly on day 31 from 2025-11-30: 2026-02-28, then 2026-05-31 lies after today.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND "
                     "description = 'Vaste boeking — t-acme' AND date IN ('2025-11-30', "
                     "'2026-02-28')"),
            2);
  // Counted over all companies: the two bookings of t-acme are the whole result, so t-off and
  // t-broken booked nothing.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), 2);
  // last_run_date is the day of the run, not the last due date booked, which was 2026-02-28.
  EXPECT_EQ(db.text("SELECT next_run_date || ' ' || last_run_date FROM booking_templates WHERE "
                    "id = 't-acme'"),
            "2026-05-31 2026-04-15");
  auto events = log.events();
  ASSERT_EQ(events.size(), 2u);
  // Sorting by text frees the test from the order in which the sweep visits the companies. The
  // failure comes first because the space after "sweep" sorts before the colon.
  std::sort(events.begin(), events.end(),
            [](const auto& a, const auto& b) { return a.text < b.text; });
  EXPECT_EQ(events[0].level, spdlog::level::err);
  EXPECT_EQ(events[0].text,
            "Recurring sweep failed for company other: Validation error: invalid debit_credit "
            "'debit' in template t-broken");
  EXPECT_EQ(events[1].level, spdlog::level::info);
  EXPECT_EQ(events[1].text, "Recurring sweep: 1 template(s) processed for company acme");
}

TEST_F(Sweep, FaultsOfTheStoredTemplateEndTheCompanysRun) {
  struct Case {
    const char* lines;
    const char* next;
    // A prefix of the expected message, so the details that follow it may vary.
    const char* error;
    const char* journal = "MEMO";
  };
  // The case with month 00 also has empty lines, yet must report the date: next_run_date is parsed
  // before the lines are booked.
  const Case cases[] = {
      {"{}", "2026-04-01", "Storage error: template lines invalid: "},
      {"[]", "2026-04-01", "Validation error: Transaction must have at least one line"},
      {R"([{"account_id":"1","description":"","amount":"x","debit_credit":"Debit"}])", "2026-04-01",
       "Validation error: invalid amount in template t: "},
      {R"([{"account_id":"1","description":"","amount":"5","debit_credit":"Debit"}])", "2026-04-01",
       "Transaction not balanced: debit 5 != credit 0"},
      {"[]", "2026-00-01", "Storage error: bad next_run_date: "},
      {R"([{"account_id":"4399","description":"","amount":"5","debit_credit":"Debit"},)"
       R"({"account_id":"1100","description":"","amount":"5","debit_credit":"Credit"}])",
       "2026-04-01", "Validation error: account '4399' does not exist"},
      // Saved before its journal was removed: every run fails, naming it.
      {R"([{"account_id":"4300","description":"","amount":"5","debit_credit":"Debit"},)"
       R"({"account_id":"1100","description":"","amount":"5","debit_credit":"Credit"}])",
       "2026-04-01", "Validation error: journal_id 'KAS' is not a journal of the company", "KAS"},
  };
  for (const auto& c : cases) {
    // Leaves one template per round, which lets the query on next_run_date below do without a
    // WHERE.
    db.exec("DELETE FROM booking_templates");
    db.exec(
        "INSERT INTO booking_templates (id, company_id, name, journal_id, lines, is_recurring, "
        "next_run_date) VALUES ('t', 'acme', 'T', ?3, ?1, 1, ?2)",
        {c.lines, c.next, c.journal});
    auto run = run_recurring_for_company(db.pool(), "acme");
    ASSERT_FALSE(run.has_value()) << c.lines;
    EXPECT_TRUE(run.error().text().starts_with(c.error)) << run.error().text();
    // The due date must not move when its booking fails, or that booking would be skipped by the
    // next run.
    EXPECT_EQ(db.text("SELECT next_run_date FROM booking_templates"), c.next);
  }
  // Transactions are not cleared between rounds, so this one count covers all the cases.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"), 0);
}

TEST_F(Sweep, ATemplateWithoutAmountBooksZeroAndDueDatesAreCappedPerRun) {
  // Neither line has an amount; both count as 0, so debit and credit still balance.
  db.exec(
      "INSERT INTO booking_templates (id, company_id, name, journal_id, lines, is_recurring, "
      "recurrence_interval, next_run_date) VALUES ('w', 'acme', 'W', 'MEMO', "
      "'[{\"account_id\":\"1\",\"description\":\"\",\"debit_credit\":\"Debit\"},"
      "{\"account_id\":\"2\",\"description\":\"\",\"debit_credit\":\"Credit\"}]', 1, 'weekly', "
      "'2000-01-01')");
  auto run = run_recurring_for_company(db.pool(), "acme");
  ASSERT_TRUE(run.has_value()) << run.error().text();
  ASSERT_EQ(run->size(), 1u);
  // The dates booked run from 2000-01-01 to 2019-02-23, which is 999 weeks later.
  EXPECT_EQ((*run)[0].created_transaction_ids.size(), kMaxBookingsPerRun);
  // 1000 weeks after 2000-01-01 is the first unbooked due date.
  EXPECT_EQ((*run)[0].next_run_date, "2019-03-02");
  EXPECT_EQ(db.text("SELECT next_run_date FROM booking_templates"), "2019-03-02");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transaction_lines WHERE amount != '0'"), 0);
  // The second run resumes at the stored 2019-03-02. From there to 2026-04-11 is 371 weeks, hence
  // 372 due dates, below the cap; the next, 2026-04-18, lies after today.
  run = run_recurring_for_company(db.pool(), "acme");
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM transactions"),
            static_cast<std::int64_t>(kMaxBookingsPerRun) + 372);  // up to 2026-04-11
}

}  // namespace
}  // namespace korvanta::templates
