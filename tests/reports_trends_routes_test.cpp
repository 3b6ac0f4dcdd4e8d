// The chart, comparison, forecast, missing-bookings and dashboard routes over real HTTP on a
// real database file, with the clock fixed at 2025-05-15 12:00 UTC.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using nlohmann::ordered_json;
using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// One booking line, filled by position. Side comes before amount, and an amount in the company's
// base currency is given by passing {} for the two optional fields in front of it, as in {"8000",
// "Credit", "100.0", {}, {}, "90.5"}. Amounts are text, so a case can store spaces, odd scales or
// something that is no number.
struct Line {
  std::string account, side, amount;
  std::optional<std::string> invoice_ref = std::nullopt;
  std::optional<std::string> effective_date = std::nullopt;  // the booking's date when none
  std::optional<std::string> base_amount = std::nullopt;
};
// A booking as the cases write it. The journal is plain text that need not exist in the journals
// table, and a trailing false makes the booking held instead of posted.
struct Booking {
  std::string journal;
  int year;
  int period;
  std::string date;
  std::vector<Line> lines;
  bool posted = true;
};

// Each case starts with its own server, one company, a logged-in bookkeeper and six journals, but
// no ledger accounts and no bookings. Cases seed those with accounts() and book(), then read the
// reports through get_json() or server_->get().
class TrendRoutes : public ::testing::Test {
 protected:
  // The fixed clock is installed by the member initialisers, so it is already in force when the
  // body creates the server and logs in. Defaults that depend on today, such as the fiscal year,
  // therefore come out the same on each run.
  TrendRoutes()
      : clock_(core::from_utc(*core::DateTime::parse("2025-05-15 12:00:00"))),
        set_(&clock_) {
    server_ = std::make_unique<TestServer>();
    server_->add_company("acme", "Acme BV");
    bk_ = server_->login(server_->add_user("bk", "acme", "Boekhouder"));
    // The first element names std::pair because the loop cannot deduce an element type from bare
    // braces; the later ones convert to it. No journal GONE is inserted, and some cases rely on
    // its absence.
    for (auto [id, type] : {std::pair{"BANK", "Bank"}, {"KAS", "Cash"}, {"VK", "Sales"},
                            {"IK", "Purchase"}, {"MEMO", "Memorial"}, {"BEGIN", "Opening"}})
      exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
           "('acme', ?1, ?2, ?3)",
           {id, std::string("Dagboek ") + id, type});
  }
  // The server goes away while the fixed clock is still installed and alive; only after this body
  // do the members restore the clock.
  ~TrendRoutes() override { server_.reset(); }

  void exec(const std::string& sql, db::Params params = {}) { server_->exec(sql, params); }
  void accounts(std::initializer_list<std::pair<const char*, const char*>> list) {
    for (auto [id, type] : list)
      exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
           "('acme', ?1, ?2, ?3)",
           {id, std::string("Rekening ") + id, type});
  }
  // Writes straight to the database through the server's pool instead of posting to a route, which
  // lets a case store an amount such as "abc" or a journal that does not exist. Ids count up from
  // 1 within a case.
  void book(const Booking& b) {
    const int id = ++next_id_;
    testing::SeedBooking s{.id = id, .journal = b.journal, .date = b.date, .period = b.period,
                           .fiscal_year = b.year, .posted = b.posted};
    // The fields are copied by name because Line has side before amount while the seeding struct
    // has amount before side. Both are strings, so a positional copy would swap them without a
    // compile error.
    for (const auto& l : b.lines)
      s.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .base_amount = l.base_amount, .invoice_ref = l.invoice_ref,
                         .effective_date = l.effective_date});
    testing::seed_booking(server_->pool(), s);
  }
  // A wrong status is recorded with the target and body, but the case goes on to parse; a body
  // that is not JSON then throws and ends it. ordered_json keeps the keys in the order sent, so
  // comparing dump() also pins the field order.
  ordered_json get_json(const std::string& target) {
    auto r = server_->get(target, bk_);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return ordered_json::parse(r.body);
  }
  static std::vector<std::string> texts(const ordered_json& values) {
    return values.get<std::vector<std::string>>();
  }

  // Declaration order matters here. clock_ must come before set_, which takes its address, and
  // both before server_. Destruction runs the other way, so the global clock pointer is cleared
  // before clock_ itself is destroyed.
  core::FixedClock clock_;
  struct ClockSet {
    explicit ClockSet(const core::Clock* c) { core::set_clock(c); }
    // Puts the global clock back to null, so no pointer to a destroyed clock_ stays behind for the
    // next case.
    ~ClockSet() { core::set_clock(nullptr); }
  } set_;
  std::unique_ptr<TestServer> server_;
  Caller bk_;
  int next_id_ = 0;
};

// A period without amounts reads "0", not "0.00": the text carries the scale of the amounts added,
// and here nothing was added.
const std::vector<std::string> kZeros(12, "0");

TEST_F(TrendRoutes, MonthlyTrendCountsPostedProfitAndLossLinesPerPeriod) {
  // 8900 and 4500 share their first digit with the revenue and cost accounts but are of type
  // Balance, so their lines in March must stay out of both series.
  accounts({{"8000", "ProfitLoss"}, {"8900", "Balance"}, {"4000", "ProfitLoss"},
            {"4500", "Balance"}});
  book({"VK", 2024, 3, "2024-03-01", {{"8000", "Credit", "1000.00"}, {"8000", "Debit", "200.00"}}});
  // The base amount wins over the line amount: February shows 90.5, with its single decimal kept,
  // and not 100.0.
  book({"VK", 2024, 2, "2024-02-01", {{"8000", "Credit", "100.0", {}, {}, "90.5"}}});
  book({"BEGIN", 2024, 1, "2024-01-01", {{"8000", "Credit", "5000"}}});  // opening journal
  // Journal GONE has no row in the journals table, yet its lines count: 40.00 debit less 15.00
  // credit gives April costs of 25.00. A query that dropped bookings without a matching journal
  // would show 0.
  book({"GONE", 2024, 4, "2024-04-01", {{"4000", "Debit", "40.00"}, {"4000", "Credit", "15.00"}}});
  book({"VK", 2024, 5, "2024-05-01", {{"8000", "Credit", "999"}}, false});  // held
  // Periods 0 and 13 have no place among the twelve values, and the 2023 line belongs to another
  // year. March therefore stays at 1000.00 - 200.00 = 800.00.
  book({"MEMO", 2024, 0, "2024-01-01", {{"8000", "Credit", "7"}}});
  book({"MEMO", 2024, 13, "2024-12-31", {{"8000", "Credit", "7"}}});
  book({"VK", 2023, 3, "2023-03-01", {{"8000", "Credit", "3"}}});
  book({"MEMO", 2024, 3, "2024-03-01", {{"8900", "Credit", "50"}, {"4500", "Debit", "60"}}});

  const std::vector<std::string> revenue = {"0", "90.5", "800.00", "0", "0", "0",
                                            "0", "0",    "0",      "0", "0", "0"};
  const std::vector<std::string> costs = {"0", "0", "0", "25.00", "0", "0",
                                          "0", "0", "0", "0",     "0", "0"};
  struct Case {
    const char* kind;  // nullptr: not given
    std::vector<std::pair<std::string, std::vector<std::string>>> series;
  } cases[] = {
      {nullptr, {{"Omzet", revenue}, {"Kosten", costs}}},
      {"both", {{"Omzet", revenue}, {"Kosten", costs}}},
      {"revenue", {{"Omzet", revenue}}},
      {"expense", {{"Kosten", costs}}},
  };
  // The kind is matched exactly, including case, and an empty value is refused instead of being
  // read as not given. Callers see this text, so the whole body is compared.
  for (const char* kind : {"REVENUE", "costs", ""}) {
    auto r = server_->get(std::string("/api/v1/reports/monthly-trend?company_id=acme&kind=") + kind,
                         bk_);
    EXPECT_EQ(r.status, 400) << kind;
    EXPECT_EQ(r.body, std::string("Failed to deserialize query string: kind: unknown variant `") +
                          kind + "`, expected one of `both`, `revenue`, `expense`");
  }
  for (const auto& c : cases) {
    std::string target = "/api/v1/reports/monthly-trend?company_id=acme&fiscal_year=2024";
    if (c.kind) target += std::string("&kind=") + c.kind;
    auto body = get_json(target);
    EXPECT_EQ(body.at("fiscal_year"), 2024);
    EXPECT_EQ(texts(body.at("labels")),
              (std::vector<std::string>{"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug",
                                        "sep", "okt", "nov", "dec"}));
    // Stops the case on a wrong count, because the loop below indexes the series by position.
    ASSERT_EQ(body.at("series").size(), c.series.size()) << target;
    for (std::size_t i = 0; i < c.series.size(); ++i) {
      EXPECT_EQ(body.at("series")[i].at("name"), c.series[i].first) << target;
      EXPECT_EQ(texts(body.at("series")[i].at("values")), c.series[i].second) << target;
    }
  }
  // The year defaults to the fiscal year holding today, which has no lines.
  auto now = get_json("/api/v1/reports/monthly-trend?company_id=acme");
  EXPECT_EQ(now.at("fiscal_year"), 2025);
  EXPECT_EQ(texts(now.at("series")[0].at("values")), kZeros);
}

TEST_F(TrendRoutes, LiquidityTrendRunsFromTheOpeningBalance) {
  // 1000, 1100 and 10 count as cash here and 1200 does not, although all four have type Balance.
  accounts({{"1000", "Balance"}, {"1100", "Balance"}, {"10", "Balance"}, {"1200", "Balance"}});
  book({"BANK", 2023, 5, "2023-05-01", {{"1000", "Debit", "100.00"}}});  // an earlier year
  book({"BEGIN", 2024, 0, "2024-01-01", {{"1100", "Debit", "50.00"}}});  // period 0
  // Unlike in the monthly trend, an opening journal counts here. In period 1 it belongs to
  // January's movement, so the opening balance stays 100.00 + 50.00 = 150.00 and January ends at
  // 151.00.
  book({"BEGIN", 2024, 1, "2024-01-01", {{"1000", "Debit", "1.00"}}});   // opening in period 1
  book({"BANK", 2024, 3, "2024-03-01", {{"1000", "Debit", "100.00"}}});
  book({"KAS", 2024, 5, "2024-05-01", {{"10", "Credit", "40.00"}}});
  book({"BANK", 2024, 4, "2024-04-01", {{"1200", "Debit", "999"}}});     // not a cash account
  book({"BANK", 2024, 6, "2024-06-01", {{"1000", "Debit", "77"}}, false});  // held
  // Spaces around an amount are ignored, so July adds 12.50. August's "abc" adds nothing and does
  // not fail the report.
  book({"BANK", 2024, 7, "2024-07-01", {{"1000", "Debit", " 12.50 "}}});
  book({"BANK", 2024, 8, "2024-08-01", {{"1000", "Debit", "abc"}}});
  book({"BANK", 2024, 9, "2024-09-01", {{"1000", "Debit", "5", {}, {}, "4.50"}}});

  auto body = get_json("/api/v1/reports/liquidity-trend?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(body.at("fiscal_year"), 2024);
  EXPECT_EQ(body.at("opening_balance"), "150.00");
  EXPECT_EQ(body.at("labels").size(), 12u);
  ASSERT_EQ(body.at("series").size(), 1u);
  EXPECT_EQ(body.at("series")[0].at("name"), "Liquiditeit");
  // Each value is a running balance, so a month without movement repeats the one before. From
  // 151.00: March +100.00 = 251.00, May -40.00 = 211.00, July +12.50 = 223.50, September +4.50
  // (the base amount) = 228.00.
  EXPECT_EQ(texts(body.at("series")[0].at("values")),
            (std::vector<std::string>{"151.00", "151.00", "251.00", "251.00", "211.00", "211.00",
                                      "223.50", "223.50", "228.00", "228.00", "228.00",
                                      "228.00"}));

  // 2022 lies before the first booking, so nothing is carried in and later years must not leak
  // back.
  auto empty = get_json("/api/v1/reports/liquidity-trend?company_id=acme&fiscal_year=2022");
  EXPECT_EQ(empty.at("opening_balance"), "0");
  EXPECT_EQ(texts(empty.at("series")[0].at("values")), kZeros);
}

TEST_F(TrendRoutes, EachPeriodIsLabelledByItsOwnMonth) {
  auto labels = [&](const std::string& route, int year) {
    return texts(get_json("/api/v1/reports/" + route + "?company_id=acme&fiscal_year=" +
                          std::to_string(year))
                     .at("labels"));
  };
  struct Case {
    const char* start_month;
    std::vector<std::string> labels;
  } cases[] = {
      {"7", {"jul", "aug", "sep", "okt", "nov", "dec", "jan", "feb", "mrt", "apr", "mei", "jun"}},
      {"4", {"apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec", "jan", "feb", "mrt"}},
  };
  for (const auto& c : cases) {
    // The second pass replaces the setting stored by the first, and the labels must follow at once
    // without a restart of the server.
    exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('acme', "
         "'fiscal_year_start_month', ?1)",
         {c.start_month});
    EXPECT_EQ(labels("monthly-trend", 2024), c.labels) << c.start_month;
    EXPECT_EQ(labels("liquidity-trend", 2024), c.labels) << c.start_month;
  }
  // Stored periods label by their own dates: a year whose periods were made from April keeps
  // them when the start month later reads July. A year no company can hold keeps the calendar.
  exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('acme', "
       "'fiscal_year_start_month', '4')");
  // Creates the 2023 periods while the start month is still April. This has to come before the
  // update to July, or there would be no April dates left for the labels to keep.
  ASSERT_EQ(server_->post("/api/v1/periods?company_id=acme&year=2023", "", bk_).status, 200);
  exec("UPDATE settings SET value = '7' WHERE company_id = 'acme' AND key = "
       "'fiscal_year_start_month'");
  // 2023 keeps April from its stored periods, while 2024 has none stored and follows the current
  // setting, July.
  EXPECT_EQ(labels("monthly-trend", 2023), cases[1].labels);
  EXPECT_EQ(labels("monthly-trend", 2024), cases[0].labels);
  EXPECT_EQ(labels("monthly-trend", 0),
            (std::vector<std::string>{"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug",
                                      "sep", "okt", "nov", "dec"}));
}

TEST_F(TrendRoutes, ComparisonCutsThePercentageToOneDecimal) {
  // One account per rule, with balances taken as debit less credit. The percentage is the
  // difference over the year 1 balance, cut toward zero: 200/300 gives 66.6, not 66.7, and
  // -1/10000 gives "-0.0" with its sign kept. For 1004, -50 over -100 gives 50.0. A zero year 1
  // balance gives 0.0, as in 1007 and 1009.
  struct Acc {
    const char* id;
    std::vector<Line> y1, y2;
    const char* difference;
    const char* percentage;
  } rows[] = {
      {"1000", {{"1000", "Debit", "300.00"}}, {{"1000", "Debit", "400.00"}}, "100.00", "33.3"},
      {"1001", {{"1001", "Debit", "300.00"}}, {{"1001", "Debit", "200.00"}}, "-100.00", "-33.3"},
      {"1002",
       {{"1002", "Debit", "200.00"}},
       {{"1002", "Debit", "200.00"}, {"1002", "Credit", "200.00"}},
       "-200.00",
       "-100.0"},
      {"1003", {{"1003", "Debit", "200.00"}}, {{"1003", "Debit", "400.00"}}, "200.00", "100.0"},
      {"1004", {{"1004", "Credit", "100.00"}}, {{"1004", "Credit", "150.00"}}, "-50.00", "50.0"},
      {"1005", {{"1005", "Debit", "10000.00"}}, {{"1005", "Debit", "9999.00"}}, "-1.00", "-0.0"},
      {"1006", {{"1006", "Debit", "300.00"}}, {{"1006", "Debit", "500.00"}}, "200.00", "66.6"},
      {"1007", {}, {{"1007", "Debit", "5.00"}}, "5.00", "0.0"},
      {"1009", {{"1009", "Debit", "500"}, {"1009", "Credit", "500"}}, {}, "0", "0.0"},
  };
  // The rows stand in account order, which is the order the report must return, since the checks
  // below pair them by index. An empty side books nothing for that year.
  for (const auto& r : rows) {
    accounts({{r.id, "Balance"}});
    if (!r.y1.empty()) book({"MEMO", 2023, 1, "2023-01-01", r.y1});
    if (!r.y2.empty()) book({"MEMO", 2024, 1, "2024-01-01", r.y2});
  }
  accounts({{"1008", "Balance"}});
  book({"MEMO", 2022, 1, "2022-01-01", {{"1008", "Debit", "1"}}});  // neither year: no row
  book({"MEMO", 2024, 1, "2024-01-01", {{"1000", "Debit", "9"}}, false});  // held

  auto body = get_json("/api/v1/reports/comparison?company_id=acme&year1=2023&year2=2024");
  EXPECT_EQ(body.at("type"), "comparison");
  EXPECT_EQ(body.at("year1"), 2023);
  EXPECT_EQ(body.at("year2"), 2024);
  // Nine rows: 1008 is absent because it moved in neither year, while 1009 is present with a zero
  // balance because it had lines in 2023.
  ASSERT_EQ(body.at("lines").size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& line = body.at("lines")[i];
    EXPECT_EQ(line.at("account_id"), rows[i].id);
    EXPECT_EQ(line.at("difference"), rows[i].difference) << rows[i].id;
    EXPECT_EQ(line.at("percentage_change"), rows[i].percentage) << rows[i].id;
  }
  EXPECT_EQ(body.at("lines")[0].dump(),
            R"({"account_id":"1000","description":"Rekening 1000","account_type":"Balance",)"
            R"("year1_debit":"300.00","year1_credit":"0","year1_balance":"300.00",)"
            R"("year2_debit":"400.00","year2_credit":"0","year2_balance":"400.00",)"
            R"("difference":"100.00","percentage_change":"33.3"})");
  // Totals add the gross debits and credits, not the balances: the year 1 credit is 100.00 from
  // 1004 plus 500 from 1009. The held 9 on 1000 is not in the year 2 debit.
  EXPECT_EQ(body.at("totals").dump(),
            R"({"year1_debit":"11800.00","year1_credit":"600.00","year2_debit":"11704.00",)"
            R"("year2_credit":"350.00"})");

  auto same = get_json("/api/v1/reports/comparison?company_id=acme&year1=2024&year2=2024");
  // A zero may read "0" or "0.00" depending on the scale of the amounts, so the check accepts text
  // made only of zeros and points.
  for (const auto& line : same.at("lines")) {
    EXPECT_TRUE(line.at("difference").get<std::string>().find_first_not_of("0.") ==
                std::string::npos)
        << line.dump();
    EXPECT_EQ(line.at("percentage_change"), "0.0");
  }
  // Defaults: the local year minus one beside the local year.
  auto defaults = get_json("/api/v1/reports/comparison?company_id=acme");
  EXPECT_EQ(defaults.at("year1"), 2024);
  EXPECT_EQ(defaults.at("year2"), 2025);
}

TEST_F(TrendRoutes, FiguresOutsideTheDecimalRangeAnswerAnError) {
  accounts({{"1000", "Balance"}});
  // A tiny balance in year 1 and a huge one in year 2: the change divided by the first gives a
  // percentage far larger than either figure. The answer must be a 400 that names the overflow,
  // not a crash or a wrong number.
  book({"MEMO", 2023, 1, "2023-01-01", {{"1000", "Debit", "0.0000000000000000000000000001"}}});
  book({"MEMO", 2024, 1, "2024-01-01", {{"1000", "Debit", "79228162514264337593543950335"}}});
  auto r = server_->get("/api/v1/reports/comparison?company_id=acme&year1=2023&year2=2024", bk_);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_NE(r.body.find("error.amount_overflow"), std::string::npos) << r.body;
  // The server still answers.
  EXPECT_EQ(server_->get("/api/v1/reports/stats?company_id=acme", bk_).status, 200);
}

TEST_F(TrendRoutes, ForecastPlacesOpenItemsAndTemplateRunsInTheirWeeks) {
  // 1000 and 1100 are cash, and 1300 and 1600 carry the open items. 8000 is only the other side of
  // a template and adds nothing to the forecast.
  accounts({{"1000", "Balance"}, {"1100", "Balance"}, {"1300", "Balance"}, {"1600", "Balance"},
            {"8000", "ProfitLoss"}});
  // Cash today: 500.00 a year ago, 100.00 out today; tomorrow's and a held line do not count.
  book({"BANK", 2024, 1, "2024-01-01", {{"1000", "Debit", "500.00"}}});
  book({"BANK", 2025, 5, "2025-05-15", {{"1000", "Credit", "100.00"}}});
  book({"BANK", 2025, 5, "2025-05-16", {{"1000", "Debit", "999"}}});
  book({"BANK", 2025, 5, "2025-05-15", {{"1000", "Debit", "7"}}, false});
  // F1: invoiced ten days ago, mostly paid yesterday: 10.00 open, dated yesterday (week 5).
  book({"VK", 2025, 5, "2025-05-05", {{"1300", "Debit", "1210.00", "F1"}}});
  // The latest line of an item sets its date: 2025-05-14 plus 30 payment days is 06-13, 29 days
  // from today, so week 5. Counted from the invoice of 05-05 it would fall in week 3.
  book({"BANK", 2025, 5, "2025-05-14", {{"1300", "Credit", "1200.00", "F1"}}});
  // Open by 0.005: left out; by 0.01: forecast (week 5).
  book({"VK", 2025, 5, "2025-05-15",
        {{"1300", "Debit", "100.005", "F2"}, {"1300", "Credit", "100.00", "F2"}}});
  book({"VK", 2025, 5, "2025-05-15",
        {{"1300", "Debit", "50.01", "F3"}, {"1300", "Credit", "50.00", "F3"}}});
  // A payable goes out, and so does a credit note on a receivable (week 5).
  book({"IK", 2025, 5, "2025-05-15", {{"1600", "Credit", "500.00", "P1"}}});
  book({"VK", 2025, 5, "2025-05-15", {{"1300", "Credit", "40.00", "CN"}}});
  // Expected in the past: today, week 1. A journal that does not exist still counts.
  book({"VK", 2024, 5, "2024-05-15", {{"1300", "Debit", "75.00", "OLD"}}});
  // 04-15 plus 30 days is exactly today, so this also lands in week 1. Its 20.00, the 75.00 of OLD
  // and the 25.00 of template T5 make up that week's 120.00 inflow.
  book({"GONE", 2025, 4, "2025-04-15", {{"1300", "Debit", "20.00", "G1"}}});
  // Not open items: no reference, period 0, an opening journal, a held booking.
  book({"VK", 2025, 5, "2025-05-15", {{"1300", "Debit", "1000", ""}, {"1300", "Debit", "1000"}}});
  book({"VK", 2025, 0, "2025-05-15", {{"1300", "Debit", "1000", "Z0"}}});
  book({"BEGIN", 2025, 1, "2025-05-15", {{"1300", "Debit", "1000", "ZO"}}});
  book({"VK", 2025, 5, "2025-05-15", {{"1300", "Debit", "1000", "ZH"}}, false});

  // Stores a recurring template directly; the lines are raw text, so broken JSON can be put in.
  // The id doubles as the name.
  auto tmpl = [&](const std::string& id, const std::string& lines, db::Param interval,
                  db::Param day, const std::string& next) {
    exec("INSERT INTO booking_templates (id, company_id, name, journal_id, lines, is_recurring, "
         "recurrence_interval, recurring_day, next_run_date) VALUES (?1, 'acme', ?1, 'MEMO', ?2, "
         "1, ?3, ?4, ?5)",
         {id, lines, interval, day, next});
  };
  // Monthly on day 31 from January: runs on 05-31 (week 3), 06-30 (week 7), 07-31 (week 12).
  tmpl("T1",
       R"([{"account_id":"1100","amount":"100.00","debit_credit":"Debit"},)"
       R"({"account_id":"8000","amount":"100.00","debit_credit":"Credit"}])",
       "monthly", 31, "2025-01-31");
  // Weekly from more than 100 weeks ago: every walked run lies in the past.
  tmpl("T2", R"([{"account_id":"1000","amount":"30","debit_credit":"Credit"}])", "weekly", {},
       "2022-01-01");
  // Text that does not parse as a whole gives no lines at all: the array in T4 is well formed, but
  // the trailing x discards it. Neither template may fail the report.
  tmpl("T3", "not json", "weekly", {}, "2025-05-15");
  tmpl("T4", R"([{"account_id":"1000","amount":"30"}] x)", "weekly", {}, "2025-05-15");
  // A cash line without a side brings money in: 05-20 (week 1), 06-20 (week 6), 07-20 (week 10).
  tmpl("T5", R"([{"account_id":"1000","amount":"25.00"}, 7, {"account_id":"1"}])", {}, {},
       "2025-05-20");

  auto body = get_json("/api/v1/reports/liquidity-forecast?company_id=acme");
  EXPECT_EQ(body.at("starting_balance"), "400.00");
  EXPECT_EQ(body.at("as_of"), "2025-05-15");
  EXPECT_EQ(body.at("weeks"), 12);
  EXPECT_EQ(body.at("payment_days"), 30);
  // A week is the days from today divided by 7, plus 1, so a week ending date already belongs to
  // the next week. 07-31 is 77 days away: 77/7 = 11, so T1's run counts in week 12, not in week
  // 11, which ends on that date. Each balance is the previous one plus net, starting from 400.00.
  struct Week {
    const char *ending, *in, *out, *net, *balance;
  } weeks[] = {
      {"2025-05-22", "120.00", "0", "120.00", "520.00"},
      {"2025-05-29", "0", "0", "0", "520.00"},
      {"2025-06-05", "100.00", "0", "100.00", "620.00"},
      {"2025-06-12", "0", "0", "0", "620.00"},
      {"2025-06-19", "10.01", "540.00", "-529.99", "90.01"},
      {"2025-06-26", "25.00", "0", "25.00", "115.01"},
      {"2025-07-03", "100.00", "0", "100.00", "215.01"},
      {"2025-07-10", "0", "0", "0", "215.01"},
      {"2025-07-17", "0", "0", "0", "215.01"},
      {"2025-07-24", "25.00", "0", "25.00", "240.01"},
      {"2025-07-31", "0", "0", "0", "240.01"},
      {"2025-08-07", "100.00", "0", "100.00", "340.01"},
  };
  ASSERT_EQ(body.at("items").size(), std::size(weeks));
  for (std::size_t i = 0; i < std::size(weeks); ++i) {
    const auto& w = body.at("items")[i];
    const auto& e = weeks[i];
    EXPECT_EQ(w.at("week"), i + 1);
    EXPECT_EQ(w.at("week_ending"), e.ending) << "week " << i + 1;
    EXPECT_EQ(w.at("inflow"), e.in) << "week " << i + 1;
    EXPECT_EQ(w.at("outflow"), e.out) << "week " << i + 1;
    EXPECT_EQ(w.at("net"), e.net) << "week " << i + 1;
    EXPECT_EQ(w.at("balance"), e.balance) << "week " << i + 1;
  }

  // The number of weeks is held within 1 to 52; payment days of any size land in the first or
  // the last week.
  struct Span {
    const char* query;
    std::size_t weeks;
    const char* first_in;
    const char* last_out;
  } spans[] = {
      {"weeks=0", 1, "130.01", "540.00"},
      {"weeks=100", 52, "120.00", "0"},
      {"weeks=4&payment_days=9223372036854775807", 4, "25.00", "540.00"},
      {"weeks=4&payment_days=-9223372036854775808", 4, "130.01", "0"},
  };
  // An open item expected beyond the last week is put in that last week. With one week, F1 and F3
  // join it: 120.00 + 10.01 = 130.01. The largest payment_days pushes every open item into week 4,
  // leaving only T5's 25.00 in week 1; the smallest pulls them all into week 1. Neither may
  // overflow the date arithmetic.
  for (const auto& s : spans) {
    auto f = get_json(std::string("/api/v1/reports/liquidity-forecast?company_id=acme&") + s.query);
    ASSERT_EQ(f.at("items").size(), s.weeks) << s.query;
    EXPECT_EQ(f.at("items").front().at("inflow"), s.first_in) << s.query;
    EXPECT_EQ(f.at("items").back().at("outflow"), s.last_out) << s.query;
  }
  // A negative number of weeks is refused, whereas 0 is raised to 1.
  auto refused = server_->get("/api/v1/reports/liquidity-forecast?company_id=acme&weeks=-1", bk_);
  EXPECT_EQ(refused.status, 400);
}

TEST_F(TrendRoutes, MissingBookingsInAPastACurrentAndAFutureYear) {
  // BANK misses periods 3 and 11 and VK misses 11. The bookings have no lines, because a posted
  // booking is enough to fill a month.
  for (int p = 1; p <= 12; ++p) {
    const std::string date = "2024-" + std::string(p < 10 ? "0" : "") + std::to_string(p) + "-01";
    if (p != 3 && p != 11) book({"BANK", 2024, p, date, {}});
    if (p != 11) book({"VK", 2024, p, date, {}});
    book({"MEMO", 2024, p, date, {}, true});
  }
  book({"KAS", 2024, 2, "2024-02-01", {}, false});  // held only
  book({"IK", 2024, 0, "2024-01-01", {}});          // period 0 only
  book({"BANK", 2025, 5, "2025-05-01", {}});        // this month only

  auto past = get_json("/api/v1/reports/missing-bookings?company_id=acme&fiscal_year=2024");
  // Empty months come first, latest period first, then the journals without any counted booking. A
  // dormant journal gets a single entry instead of twelve empty months. KAS and IK are dormant
  // because held bookings and period 0 do not count.
  EXPECT_EQ(past.dump(),
            R"({"year":2024,"count":5,"items":[)"
            R"({"type":"empty_month","journal_id":"BANK","journal_description":"Dagboek BANK","journal_type":"Bank","period_number":11,"year":2024},)"
            R"({"type":"empty_month","journal_id":"VK","journal_description":"Dagboek VK","journal_type":"Sales","period_number":11,"year":2024},)"
            R"({"type":"empty_month","journal_id":"BANK","journal_description":"Dagboek BANK","journal_type":"Bank","period_number":3,"year":2024},)"
            R"({"type":"dormant_journal","journal_id":"KAS","journal_description":"Dagboek KAS","journal_type":"Cash","year":2024},)"
            R"({"type":"dormant_journal","journal_id":"IK","journal_description":"Dagboek IK","journal_type":"Purchase","year":2024}]})");

  // May 2025: only January to April are completed months.
  auto current = get_json("/api/v1/reports/missing-bookings?company_id=acme");
  EXPECT_EQ(current.at("year"), 2025);
  // Reduces each item to journal and period, with "-" for a dormant journal, which has no
  // period_number.
  std::vector<std::string> seen;
  for (const auto& item : current.at("items"))
    seen.push_back(item.at("journal_id").get<std::string>() + ":" +
                   (item.contains("period_number") ? item.at("period_number").dump() : "-"));
  // BANK's only booking is in May, which keeps it from being dormant but leaves January to April
  // empty. KAS, IK, VK follows the journal type (Cash, Purchase, Sales), not the id. MEMO and
  // BEGIN have no bookings in 2025 either but are not reported.
  EXPECT_EQ(seen, (std::vector<std::string>{"BANK:4", "BANK:3", "BANK:2", "BANK:1", "KAS:-",
                                            "IK:-", "VK:-"}));

  // A year that has not begun has no completed months, and its unused journals are not called
  // dormant either.
  auto future = get_json("/api/v1/reports/missing-bookings?company_id=acme&fiscal_year=2026");
  EXPECT_EQ(future.dump(), R"({"year":2026,"count":0,"items":[]})");
}

TEST_F(TrendRoutes, DashboardFiguresCountEveryProfitAndLossAccount) {
  accounts({{"8000", "ProfitLoss"}, {"4000", "ProfitLoss"}, {"4100", "ProfitLoss"},
            {"1000", "Balance"}});
  // A chart beyond ten thousand accounts: the last one still counts.
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
       "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
       "SELECT 'acme', printf('A%05d', i), 'x', 'ProfitLoss' FROM n");
  // Debits and credits are netted per account before the split: 8000 gives 1400.00 revenue and
  // 4000 gives 400.00 expenses. The Balance line on 1000 plays no part.
  book({"VK", 2024, 1, "2024-01-01",
        {{"8000", "Credit", "1500.00"}, {"8000", "Debit", "100.00"}, {"4000", "Debit", "400.00"},
         {"1000", "Debit", "1000.00"}}});
  // The sign of the net decides, not the account number: 4100 ends 20.00 in credit and counts as
  // revenue, which makes 1420.00.
  book({"VK", 2024, 2, "2024-02-01", {{"4100", "Credit", "30.00"}, {"4100", "Debit", "10.00"}}});
  // A10000 is the last of the 10001 generated accounts. If the chart were cut off at ten thousand,
  // expenses would read 400.00 instead of 400.50.
  book({"VK", 2024, 2, "2024-02-01", {{"A10000", "Debit", "0.50"}}});
  book({"VK", 2024, 2, "2024-02-01", {{"4000", "Debit", "999"}}, false});
  // Gives each message its own imap_uid.
  int uid = 0;
  for (const char* status : {"pending", "pending", "processed"})
    exec("INSERT INTO mailbox_messages (company_id, imap_uid, received_at, status) VALUES "
         "('acme', ?1, '2024-01-01 00:00:00', ?2)",
         {++uid, status});

  auto body = get_json("/api/v1/reports/stats?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(body.dump(),
            R"({"fiscal_year":2024,"revenue":"1420.00","expenses":"400.50","profit":"1019.50",)"
            R"("unbooked_transactions":2})");
  // The unbooked count is not tied to the fiscal year: the two pending messages, received in 2024,
  // still show for 2025, while the processed one counts in neither.
  auto empty = get_json("/api/v1/reports/stats?company_id=acme");
  EXPECT_EQ(empty.dump(),
            R"({"fiscal_year":2025,"revenue":"0","expenses":"0","profit":"0",)"
            R"("unbooked_transactions":2})");
}

}  // namespace
}  // namespace korvanta
