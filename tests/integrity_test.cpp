// The ledger integrity check over real HTTP on a real database: check-now and status with lines
// written straight into the database, bookings out of balance in the base currency, the limiter
// of check-now, and one pass of the background loop with its warnings read back from a log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "app/testing/server.h"
#include "core/log.h"
#include "integrity/integrity.h"
#include "testing/database.h"
#include "testing/bookings.h"
#include "testing/log_capture.h"

namespace korvanta {
namespace {

using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

struct Line {
  const char* side;
  const char* amount;
  std::optional<std::string> base = std::nullopt;
};

class Integrity : public ::testing::Test {
 protected:
  void SetUp() override { admin_ = server_.login(server_.add_user("boss", "default", "Admin")); }

  // One booking of the company with the given lines; `posted` 0 for a held booking.
  void book(const std::string& company, std::int64_t id, const std::vector<Line>& lines,
            int posted = 1, int year = 2019) {
    testing::SeedBooking b{.company = company, .id = id, .date = "2019-01-05",
                           .fiscal_year = year, .posted = posted != 0};
    for (const auto& l : lines)
      b.lines.push_back(
          {.account = "4000", .amount = l.amount, .side = l.side, .base_amount = l.base});
    testing::seed_booking(server_.pool(), b);
  }
  std::string setting(const std::string& company, const std::string& key) {
    auto row = server_.pool().fetch_optional(
        "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", {company, key});
    if (!row || !*row) return "<none>";
    return *(*row)->text(0);
  }

  TestServer server_;
  Caller admin_;
};

TEST_F(Integrity, CheckNowSumsEveryLineExactlyAndStatusShowsTheOutcome) {
  struct Case {
    const char* company;
    std::vector<std::vector<Line>> bookings;
    const char* off;
    bool balanced;
    // Every booking whose own debit and credit differ is counted and named, whether or not it
    // has base amounts.
    const char* unbalanced;
    const char* unbalanced_ids;
  } cases[] = {
      {"EMPTY", {}, "0", true, "0", ""},
      {"EVEN", {{{"Debit", "100.00"}, {"Credit", "60.00"}, {"Credit", "40.00"}}}, "0.00", true,
       "0", ""},
      {"OFF", {{{"Debit", "100.00"}, {"Credit", "99.50"}}}, "0.50", false, "1", "1"},
      {"NEG", {{{"Debit", "99.50"}}, {{"Credit", "100.00"}}}, "-0.50", false, "2", "1,2"},
      // An amount that is no decimal adds nothing to the difference, but its booking is out of
      // balance and named, also when both sides read as nothing; more decimals widen the answer.
      {"JUNK",
       {{{"Debit", "abc"}, {"Credit", "1,00"}}, {{"Debit", "10.125"}, {"Credit", "10.125"}}},
       "0.000", false, "1", "1"},
      // Sides whose sums overflow prove nothing either; the difference leaves the overflowing
      // amounts out as before.
      {"HUGE",
       {{{"Debit", "79228162514264337593543950335"}, {"Debit", "1"},
         {"Credit", "79228162514264337593543950335"}, {"Credit", "2"}}},
       "0", false, "1", "1"},
      // A file changed outside the server: one line's amount no longer the other side's.
      {"PAIR",
       {{{"Debit", "242.00"}, {"Credit", "243.00"}}, {{"Debit", "1.00"}, {"Credit", "1.00"}}},
       "-1.00", false, "1", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.company);
    server_.add_company(c.company, c.company);
    std::int64_t id = 1;
    // Held bookings and other years count like every other.
    for (const auto& lines : c.bookings) book(c.company, id, lines, id % 2, 2000 + int(id)), ++id;
    RawResponse r = server_.post(std::string("/api/v1/integrity/check-now?company_id=") +
                                     c.company, "", admin_);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string balanced = c.balanced ? "true" : "false";
    EXPECT_EQ(r.body, std::string(R"({"company_id":")") + c.company + R"(","off_amount":")" +
                          c.off + R"(","balanced":)" + balanced +
                          R"(,"unbalanced_bookings":)" + c.unbalanced +
                          R"(,"unbalanced_booking_ids":[)" + c.unbalanced_ids + R"(],"misfiled_bookings":0})");
    RawResponse s =
        server_.get(std::string("/api/v1/integrity/status?company_id=") + c.company, admin_);
    ASSERT_EQ(s.status, 200) << s.body;
    const std::string last = setting(c.company, "integrity_last_check");
    EXPECT_TRUE(last.ends_with("+00:00") && last.find('T') == 10) << last;
    EXPECT_EQ(s.body, std::string(R"({"company_id":")") + c.company + R"(","last_check":")" +
                          last + R"(","off_amount":")" + c.off + R"(","balanced":)" + balanced +
                          R"(,"unbalanced_bookings":)" + c.unbalanced + R"(,"misfiled_bookings":0})");
  }
}

TEST_F(Integrity, StatusReadsOnlyTheCompanysOwnOutcome) {
  server_.add_company("NEVER", "Never checked");
  server_.add_company("ODD", "Odd value");
  book("default", 1, {{"Debit", "5.00"}});
  ASSERT_EQ(server_.post("/api/v1/integrity/check-now", "", admin_).status, 200);
  EXPECT_EQ(setting("default", "integrity_off_amount"), "5.00");
  // Company default's outcome says nothing about a company that was never checked.
  EXPECT_EQ(server_.get("/api/v1/integrity/status?company_id=NEVER", admin_).body,
            R"({"company_id":"NEVER","last_check":"","off_amount":"0","balanced":true,)"
            R"("unbalanced_bookings":0,"misfiled_bookings":0})");
  // A stored text that is no decimal is echoed and counts as balanced.
  server_.exec(
      "INSERT INTO settings (company_id, key, value, description) VALUES ('ODD', "
      "'integrity_off_amount', 'n/a', 'd')");
  EXPECT_EQ(server_.get("/api/v1/integrity/status?company_id=ODD", admin_).body,
            R"({"company_id":"ODD","last_check":"","off_amount":"n/a","balanced":true,)"
            R"("unbalanced_bookings":0,"misfiled_bookings":0})");
}

TEST_F(Integrity, BookingsOutOfBalanceInTheBaseCurrencyAreCountedAndNamed) {
  server_.add_company("FX", "Valuta BV");
  // Converted line by line and rounded apart, as stored before bookings balanced in euros.
  book("FX", 1, {{"Debit", "3580.00", "3287.51"}, {"Credit", "1234.55", "1133.69"},
                 {"Credit", "2345.45", "2153.83"}});
  // Balanced in euros; and a base amount on one line beside a line that counts its own amount.
  book("FX", 2, {{"Debit", "3580.00", "3287.52"}, {"Credit", "3580.00", "3287.52"}});
  book("FX", 3, {{"Debit", "10.00", "10.00"}, {"Credit", "10.00"}});
  book("FX", 4, {{"Debit", "10.00", "9.99"}, {"Credit", "10.00"}});
  // Twelve more out of balance: all are counted, the first ten by number are named.
  for (std::int64_t id = 5; id <= 16; ++id)
    book("FX", id, {{"Debit", "1.00", "0.91"}, {"Credit", "1.00", "0.92"}});
  RawResponse r = server_.post("/api/v1/integrity/check-now?company_id=FX", "", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"company_id":"FX","off_amount":"0.00","balanced":false,)"
                    R"("unbalanced_bookings":14,"unbalanced_booking_ids":[1,4,5,6,7,8,9,10,11,12],)"
                    R"("misfiled_bookings":0})");
  EXPECT_EQ(setting("FX", "integrity_unbalanced_bookings"), "14");
  RawResponse s = server_.get("/api/v1/integrity/status?company_id=FX", admin_);
  EXPECT_NE(s.body.find(R"("off_amount":"0.00","balanced":false,"unbalanced_bookings":14,)"),
            std::string::npos)
      << s.body;
}

TEST_F(Integrity, BookingsWhosePeriodDoesNotHoldTheirDateAreCountedApartFromTheBalance) {
  server_.add_company("JUL", "Vereniging");
  // Fiscal 2026 runs from July 2026 to June 2027; 2030 has no periods.
  server_.exec(
      "WITH RECURSIVE n(p) AS (SELECT 1 UNION ALL SELECT p + 1 FROM n WHERE p < 12) "
      "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, "
      "start_date, end_date) SELECT 'JUL', 2026, p, 'Periode ' || p, date('2026-07-01', "
      "'+' || (p - 1) || ' months'), date('2026-07-01', '+' || p || ' months', '-1 day') FROM n");
  struct Case {
    const char* date;
    int period;
    int year;
    bool posted;
    bool misfiled;
  } cases[] = {
      {"2026-11-01", 11, 2026, true, true},   // filed by the calendar month: May 2027's period
      {"2026-11-01", 5, 2026, true, false},   // its own period
      {"2026-07-31", 1, 2026, true, false},   // the period's last day
      {"2026-12-01", 1, 2026, false, true},   // held bookings count too
      {"2026-07-01", 0, 2026, true, false},   // the opening holds no dates of its own
      {"2027-06-30", 13, 2026, true, false},  // nor do periods 13 and later
      {"2026-01-01", 3, 2030, true, false},   // a year without periods
      {"2027-07-01", 12, 2026, true, true},   // a day past the year
  };
  std::vector<std::int64_t> misfiled;
  std::int64_t id = 0;
  for (const auto& c : cases) {
    testing::SeedBooking b{.company = "JUL", .id = ++id, .date = c.date, .period = c.period,
                           .fiscal_year = c.year, .posted = c.posted};
    b.lines = {{.account = "4000", .amount = "10.00", .side = "Debit"},
               {.account = "1000", .amount = "10.00", .side = "Credit"}};
    testing::seed_booking(server_.pool(), b);
    if (c.misfiled) misfiled.push_back(id);
  }
  testing::LogCapture log("korvanta::integrity", spdlog::level::warn);
  RawResponse r = server_.post("/api/v1/integrity/check-now?company_id=JUL", "", admin_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"company_id":"JUL","off_amount":"0.00","balanced":true,)"
                    R"("unbalanced_bookings":0,"unbalanced_booking_ids":[],"misfiled_bookings":3})");
  EXPECT_EQ(setting("JUL", "integrity_misfiled_bookings"), "3");
  EXPECT_NE(server_.get("/api/v1/integrity/status?company_id=JUL", admin_)
                .body.find(R"("balanced":true,"unbalanced_bookings":0,"misfiled_bookings":3})"),
            std::string::npos);
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text,
            "DB-integrity check: company 'JUL' has bookings in a period that does not hold "
            "their date: 3 (first: " + std::to_string(misfiled[0]) + ", " +
                std::to_string(misfiled[1]) + ", " + std::to_string(misfiled[2]) + ")");
}

TEST_F(Integrity, CheckNowIsForAuditorsAndLimitedToTwentyInFiveMinutes) {
  // An administrator of A alone: the key is needed in company default.
  server_.add_company("A", "Acme BV");
  const std::string auditor = server_.add_user("auditor", "A", "Admin");
  const Caller session = server_.login(auditor);
  const std::string target = "/api/v1/integrity/check-now?company_id=A";
  // Refused by the guard, and not counted.
  for (int i = 0; i < 3; ++i) {
    RawResponse r = server_.post(target, "", session);
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_NE(r.body.find(R"("error":"error.access_denied.admin_only")"), std::string::npos)
        << r.body;
  }
  server_.exec("INSERT INTO groups (company_id, id, name) VALUES ('default', 'g-a', 'Audit')");
  server_.exec(
      "INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES "
      "('default', 'g-a', 'admin.audit')");
  server_.exec(
      "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('default', ?1, 'g-a')",
      {auditor});
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(server_.post(target, "", session).status, 200) << i;
  RawResponse limited = server_.post(target, "", session);
  EXPECT_EQ(limited.status, 429);
  EXPECT_NE(limited.body.find(R"("error_key":"error.rate_limited")"), std::string::npos)
      << limited.body;
  // Another caller has an allowance of its own.
  EXPECT_EQ(server_.post("/api/v1/integrity/check-now", "", admin_).status, 200);
  // A company that does not exist is refused at the first settings write.
  RawResponse missing = server_.post("/api/v1/integrity/check-now?company_id=nope", "", admin_);
  EXPECT_EQ(missing.status, 400) << missing.body;
  EXPECT_NE(missing.body.find(R"("error_key":"error.invalid_company_id")"), std::string::npos)
      << missing.body;
}

TEST_F(Integrity, TheLoopChecksEveryCompanyAndLogsAnImbalance) {
  server_.add_company("A", "Acme BV");
  book("A", 1, {{"Debit", "100.00"}, {"Credit", "99.50"}});
  book("A", 2, {{"Debit", "5.00", "4.59"}, {"Credit", "5.00", "4.60"}});
  // An existing row keeps its description and takes the new value.
  server_.exec(
      "INSERT INTO settings (company_id, key, value, description) VALUES ('A', "
      "'integrity_off_amount', '7', 'kept')");
  testing::TempDir dir;
  const auto file = dir.path() / "korvanta.log";
  auto logger = core::logger("korvanta::integrity");
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string());
  logger->sinks().push_back(sink);

  // One pass of integrity_loop (its place and waits in the loop schedule are app's to test).
  db::Pool pool = server_.pool();
  integrity::check_all_companies(pool);
  logger->flush();
  logger->sinks().pop_back();

  for (const char* company : {"default", "system", "A"}) {
    SCOPED_TRACE(company);
    EXPECT_NE(setting(company, "integrity_last_check"), "<none>");
    EXPECT_NE(setting(company, "integrity_off_amount"), "<none>");
  }
  EXPECT_EQ(setting("A", "integrity_off_amount"), "0.50");
  EXPECT_EQ(server_.pool().fetch_one("SELECT description FROM settings WHERE company_id = 'A' "
                                     "AND key = 'integrity_off_amount'")->text(0).value(),
            "kept");
  std::ifstream in(file);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find(
                "DB-integrity check: company 'A' off by 0.50 (debit 105.00 vs credit 104.50)"),
            std::string::npos)
      << log.str();
  // Booking 1 in its own amounts, booking 2 in the base currency.
  EXPECT_NE(log.str().find("DB-integrity check: company 'A' has bookings out of balance: 2 "
                           "(first: 1, 2)"),
            std::string::npos)
      << log.str();
  // Balanced companies log nothing.
  EXPECT_EQ(log.str().find("company 'default'"), std::string::npos) << log.str();
}

}  // namespace
}  // namespace korvanta
