// The report routes over real HTTP on a real database file: the statements, the debtors,
// creditors and aging, and the annual-accounts bundle over one small ledger; the query-record
// refusals; the aging brackets by dates relative to today; a chart beyond ten thousand accounts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <expected>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/testing/server.h"
#include "core/date.h"
#include "core/decimal.h"
#include "testing/bookings.h"

namespace korvanta {
namespace {

using testing::Caller;
using testing::RawResponse;
using testing::TestServer;

// Keeps the order in which the server wrote the members, which the annual-accounts test relies on
// when it compares the list of keys.
nlohmann::ordered_json body_of(const RawResponse& r) {
  return nlohmann::ordered_json::parse(r.body);
}

// A JSON amount text as an exact decimal, compared by value ("247.00" equals "247.000"); a
// member that is no such text fails the test.
core::Decimal amount_of(const nlohmann::ordered_json& v) {
  // Both branches need the same type, so a value that is no string is turned into an error of the
  // kind parse returns, and one check below handles both.
  auto d = v.is_string() ? core::Decimal::parse(v.get<std::string>())
                         : std::expected<core::Decimal, std::string>(std::unexpected("no text"));
  // A fatal ASSERT can stand only in a function returning void, so this records the failure and
  // goes on.
  EXPECT_TRUE(d.has_value()) << v.dump();
  // The fallback lets the calling test continue after the failure has been recorded. Two
  // unreadable amounts would compare equal, but the test has failed by then.
  return d.value_or(core::Decimal(-999999));
}

// A shorter form of a seed line, in the order account, side, amount, so that a ledger can be
// written as a table. Amounts stay text because their number of decimals is part of what is
// tested.
struct Line {
  std::string account, side, amount;
  std::optional<std::string> relation = std::nullopt;
  std::optional<std::string> base_amount = std::nullopt;
};

class ReportRoutes : public ::testing::Test {
 protected:
  // The bookkeeper belongs to acme alone; the other company has to exist for the access test to be
  // refused for lack of rights.
  void SetUp() override {
    server_.add_company("acme", "Acme BV");
    server_.add_company("other", "Other BV");
    bk_ = server_.login(server_.add_user("bk", "acme", "Boekhouder"));
  }
  void exec(const std::string& sql, db::Params params = {}) { server_.exec(sql, params); }
  // The description follows from the id, so account 1300 reads "Rekening 1300" in the literal
  // answers. An account without a category has no category member in the profit and loss
  // statement.
  void account(const std::string& id, const std::string& type, db::Param category = {},
               const std::string& company = "acme") {
    exec("INSERT INTO ledger_accounts (company_id, id, description, account_type, category) "
         "VALUES (?1, ?2, ?3, ?4, ?5)",
         {company, id, "Rekening " + id, type, category});
  }
  void relation(const std::string& id, const std::string& name) {
    exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', ?1, ?2)", {id, name});
  }
  // The fiscal year is passed apart from the date and not derived from it. The aging test needs
  // this, as its bookings may be dated in the previous calendar year. Tests choose the ids
  // themselves and must keep them distinct.
  void booking(int id, int year, const std::string& date, bool posted, std::vector<Line> lines,
               const std::string& company = "acme") {
    testing::SeedBooking b{.company = company, .id = id, .date = date, .fiscal_year = year,
                           .posted = posted};
    for (const auto& l : lines)
      b.lines.push_back({.account = l.account, .amount = l.amount, .side = l.side,
                         .relation = l.relation, .base_amount = l.base_amount});
    testing::seed_booking(server_.pool(), b);
  }
  RawResponse get(const std::string& target) { return server_.get(target, bk_); }

  // Amounts of scale 1, 2 and 3; a base amount in a foreign currency; a held booking; an
  // account with equal sides; a relation paid in full, one without a relations row, and ids
  // that sort as bytes; another year and another company.
  void small_ledger() {
    // Worked out for 1300 in 2024: the debits 121.00, 90.5, 30 and 5.5 make 247.00, the credit is
    // 121.00 and the balance 126.00. Any change to a booking below has to be carried through to
    // the literal answers of the next test.
    for (const char* id : {"1000", "1300", "1600", "1900"}) account(id, "Balance");
    account("4000", "ProfitLoss", "Kosten");
    account("8000", "ProfitLoss", "Omzet");
    // Left without a category, unlike 8000, to show that revenue is still reported then.
    account("8100", "ProfitLoss");
    // The same id as acme's account 1000, so a query that forgets the company would add up both.
    account("1000", "Balance", {}, "other");
    relation("C1", "Klant Een");
    // Ids are compared as text, so "10" comes before "9" in the debtors' list; ordering by number
    // would turn them round.
    relation("10", "Klant Tien");
    relation("9", "Klant Negen");
    relation("S1", "Leverancier");
    booking(1, 2024, "2024-01-10", true,
            {{"1300", "Debit", "121.00", "C1"}, {"8000", "Credit", "121.00"}});
    // The base amount is what counts: relation 10 owes 90.5 in the reports and not 100.0.
    booking(2, 2024, "2024-02-10", true,
            {{"1300", "Debit", "100.0", "10", "90.5"}, {"8000", "Credit", "100.0", {}, "90.5"}});
    // The one amount with three decimals. It is why the total of the liabilities reads 247.000
    // while that of the assets reads 247.00.
    booking(3, 2024, "2024-03-10", true,
            {{"4000", "Debit", "50.125"}, {"1600", "Credit", "50.125", "S1"}});
    // Equal sides cancel out: the trial balance still lists 1900 with a balance of 0, but the
    // balance sheet leaves it out.
    booking(4, 2024, "2024-04-10", true, {{"1900", "Debit", "10"}, {"1900", "Credit", "10"}});
    // Not posted, so its 999 must not appear in any total.
    booking(5, 2024, "2024-05-10", false, {{"1000", "Debit", "999"}, {"8000", "Credit", "999"}});
    // Pays C1's invoice of booking 1 in full. 121.00 less 121.00 leaves nothing open, and C1 drops
    // out of the debtors.
    booking(6, 2024, "2024-06-10", true,
            {{"1000", "Debit", "121.00"}, {"1300", "Credit", "121.00", "C1"}});
    booking(7, 2024, "2024-07-10", true, {{"1300", "Debit", "30", "9"}, {"8100", "Credit", "30"}});
    // Relation X has no row in relations; it is still listed, with a null name.
    booking(8, 2024, "2024-08-10", true,
            {{"1300", "Debit", "5.5", "X"}, {"8000", "Credit", "5.5"}});
    // The previous year. If it slipped into 2024, relation 10 would owe 167.5 instead of 90.5.
    booking(9, 2023, "2023-08-10", true,
            {{"1300", "Debit", "77", "10"}, {"8000", "Credit", "77"}});
    booking(10, 2024, "2024-08-10", true,
            {{"1000", "Debit", "500", "10"}, {"8000", "Credit", "500"}}, "other");
  }

  TestServer server_;
  Caller bk_;
};

TEST_F(ReportRoutes, StatementsAndOpenBalancesOfOneLedger) {
  small_ledger();
  // Signs depend on the report: the trial balance gives debit less credit, so 1600 is -50.125
  // there, while liabilities, revenue and creditors are shown as credit less debit. The balance
  // sheet adds the result on account 99998, which has no row in the ledger: 247.00 less 50.125 is
  // 196.875, and with the 50.125 of 1600 the two sides agree. An unreadable from date falls back
  // to 1 January of the fiscal year.
  struct Case {
    const char* target;
    const char* body;
  } cases[] = {
      {"/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2024&date=2024-12-31",
       R"({"company_id":"acme","date":"2024-12-31","lines":[)"
       R"({"account_id":"1000","description":"Rekening 1000","account_type":"Balance","debit":"121.00","credit":"0","balance":"121.00"},)"
       R"({"account_id":"1300","description":"Rekening 1300","account_type":"Balance","debit":"247.00","credit":"121.00","balance":"126.00"},)"
       R"({"account_id":"1600","description":"Rekening 1600","account_type":"Balance","debit":"0","credit":"50.125","balance":"-50.125"},)"
       R"({"account_id":"1900","description":"Rekening 1900","account_type":"Balance","debit":"10","credit":"10","balance":"0"},)"
       R"({"account_id":"4000","description":"Rekening 4000","account_type":"ProfitLoss","debit":"50.125","credit":"0","balance":"50.125"},)"
       R"({"account_id":"8000","description":"Rekening 8000","account_type":"ProfitLoss","debit":"0","credit":"217.00","balance":"-217.00"},)"
       R"({"account_id":"8100","description":"Rekening 8100","account_type":"ProfitLoss","debit":"0","credit":"30","balance":"-30"}],)"
       R"("total_debit":"428.125","total_credit":"428.125"})"},
      {"/api/v1/reports/balance-sheet?company_id=acme&fiscal_year=2024&date=2024-06-30",
       R"({"company_id":"acme","date":"2024-06-30","assets":[)"
       R"({"account_id":"1000","description":"Rekening 1000","amount":"121.00"},)"
       R"({"account_id":"1300","description":"Rekening 1300","amount":"126.00"}],)"
       R"("liabilities":[{"account_id":"1600","description":"Rekening 1600","amount":"50.125"},)"
       R"({"account_id":"99998","description":"Resultaat lopend jaar","amount":"196.875"}],)"
       R"("total_assets":"247.00","total_liabilities":"247.000"})"},
      {"/api/v1/reports/profit-loss?company_id=acme&fiscal_year=2024&from=2024-02-01",
       R"({"company_id":"acme","from_date":"2024-02-01","to_date":"2024-12-31","revenue":[)"
       R"({"account_id":"8000","description":"Rekening 8000","amount":"217.00","category":"Omzet"},)"
       R"({"account_id":"8100","description":"Rekening 8100","amount":"30"}],)"
       R"("expenses":[{"account_id":"4000","description":"Rekening 4000","amount":"50.125","category":"Kosten"}],)"
       R"("total_revenue":"247.00","total_expenses":"50.125","net_result":"196.875"})"},
      {"/api/v1/reports/debtors?company_id=acme&fiscal_year=2024",
       R"({"type":"debtors","fiscal_year":2024,"items":[)"
       R"({"relation_id":"10","relation_name":"Klant Tien","debit":"90.5","credit":"0","balance":"90.5"},)"
       R"({"relation_id":"9","relation_name":"Klant Negen","debit":"30","credit":"0","balance":"30"},)"
       R"({"relation_id":"X","relation_name":null,"debit":"5.5","credit":"0","balance":"5.5"}],)"
       R"("total_open":"126.0"})"},
      {"/api/v1/reports/creditors?company_id=acme&fiscal_year=2024",
       R"({"type":"creditors","fiscal_year":2024,"items":[)"
       R"({"relation_id":"S1","relation_name":"Leverancier","debit":"0","credit":"50.125","balance":"50.125"}],)"
       R"("total_open":"50.125"})"},
      {"/api/v1/reports/creditors?company_id=acme&fiscal_year=2023",
       R"({"type":"creditors","fiscal_year":2023,"items":[],"total_open":"0"})"},
      {"/api/v1/reports/profit-loss?company_id=acme&fiscal_year=2022&from=2022-13-01",
       R"({"company_id":"acme","from_date":"2022-01-01","to_date":"2022-12-31","revenue":[],)"
       R"("expenses":[],"total_revenue":"0","total_expenses":"0","net_result":"0"})"},
  };
  for (const auto& c : cases) {
    auto r = get(c.target);
    EXPECT_EQ(r.status, 200) << c.target << ": " << r.body;
    // Compares whole texts, so member order, the number of decimals and left-out members are
    // pinned too. A harmless-looking change in formatting shows up here.
    EXPECT_EQ(r.body, c.body) << c.target;
  }
  // The texts above pin each total's own scale; as amounts the two sides are the same.
  const auto bs = body_of(get("/api/v1/reports/balance-sheet?company_id=acme&fiscal_year=2024"));
  EXPECT_EQ(amount_of(bs.at("total_assets")), amount_of(bs.at("total_liabilities"))) << bs.dump();
}

TEST_F(ReportRoutes, PatternSettingsAndCompanyAccess) {
  small_ledger();
  // The company's own pattern holds over the default company's.
  exec("INSERT INTO settings (company_id, key, value) VALUES ('acme', 'creditor_account_pattern', "
       "'13%')");
  auto creditors = body_of(get("/api/v1/reports/creditors?company_id=acme&fiscal_year=2024"));
  // With the pattern 13% the creditors' report reads account 1300, so the three open debtors
  // appear there with their signs turned: 90.5, 30 and 5.5 become -126.0 together.
  ASSERT_EQ(creditors.at("items").size(), 3u);
  EXPECT_EQ(creditors.at("items")[0].at("balance"), "-90.5");  // a debtor seen from the other side
  EXPECT_EQ(creditors.at("total_open"), "-126.0");
  // A pattern is a bound value, never part of the statement.
  exec("UPDATE settings SET value = ?1 WHERE company_id = 'acme' AND key = "
       "'creditor_account_pattern'",
       {"%' OR 1=1 --"});
  auto injected = get("/api/v1/reports/creditors?company_id=acme&fiscal_year=2024");
  EXPECT_EQ(injected.status, 200);
  // Taken as a plain pattern, the text matches no account id, hence no items. Had it become part
  // of the SQL, its condition would be true for all rows.
  EXPECT_EQ(body_of(injected).at("items").size(), 0u);

  // acme's bookkeeper has no role in the other company and is turned away before a report is made.
  EXPECT_EQ(get("/api/v1/reports/trial-balance?company_id=other&fiscal_year=2024").status, 403);
}

TEST_F(ReportRoutes, QueryRecordsRefuseWhatTheyCannotRead) {
  // Refusals of the query come as plain text, not as JSON with an error key, and are compared in
  // full. 3000000000 is above 2147483647, the largest signed 32-bit number. Unknown fields are
  // ignored, %2B is an encoded plus sign that may precede the year, and a negative year is read as
  // a number like any other.
  struct Case {
    const char* target;
    int status;
    const char* body;  // the plain-text refusal; nullptr for an answer
  } cases[] = {
      {"/api/v1/reports/trial-balance?company_id=acme&company_id=acme", 400,
       "Failed to deserialize query string: duplicate field `company_id`"},
      {"/api/v1/reports/balance-sheet?company_id=acme&fiscal_year=", 400,
       "Failed to deserialize query string: cannot parse integer from empty string"},
      {"/api/v1/reports/profit-loss?company_id=acme&fiscal_year=2024x", 400,
       "Failed to deserialize query string: invalid digit found in string"},
      {"/api/v1/reports/debtors?company_id=acme&fiscal_year=3000000000", 400,
       "Failed to deserialize query string: number too large to fit in target type"},
      {"/api/v1/reports/aging?company_id=acme&fiscal_year=abc", 400,
       "Failed to deserialize query string: invalid digit found in string"},
      {"/api/v1/reports/annual-accounts?company_id=acme&date=x&date=y", 400,
       "Failed to deserialize query string: duplicate field `date`"},
      {"/api/v1/reports/creditors?company_id=acme&foo=1&fiscal_year=%2B2024", 200, nullptr},
      {"/api/v1/reports/trial-balance?company_id=acme&fiscal_year=-1", 200, nullptr},
  };
  for (const auto& c : cases) {
    auto r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target << ": " << r.body;
    // Comparing a string with a null pointer is undefined, so cases that expect an answer have
    // their status checked and nothing more.
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
  }
  // The exact refusal of a POST is left open; what matters is that no report comes back.
  auto post = server_.post("/api/v1/reports/trial-balance?company_id=acme", "{}", bk_);
  EXPECT_NE(post.status, 200);
  EXPECT_EQ(post.body.find("total_debit"), std::string::npos);
}

TEST_F(ReportRoutes, DatesOutsideTheCalendarAndDefaults) {
  // The parameters show which date was tried first. Without a from date, 1 January of the year
  // fails; with a valid from date the end of the year, 31 December, is the one that fails.
  struct Case {
    const char* target;
    const char* params;  // error_params of the refusal
  } cases[] = {
      {"/api/v1/reports/profit-loss?company_id=acme&fiscal_year=300000",
       R"({"year":"300000","month":"1","day":"1"})"},
      {"/api/v1/reports/profit-loss?company_id=acme&fiscal_year=300000&from=2024-01-01",
       R"({"year":"300000","month":"12","day":"31"})"},
      {"/api/v1/reports/annual-accounts?company_id=acme&fiscal_year=-300000",
       R"({"year":"-300000","month":"1","day":"1"})"},
  };
  for (const auto& c : cases) {
    auto r = get(c.target);
    ASSERT_EQ(r.status, 400) << c.target << ": " << r.body;
    auto body = body_of(r);
    EXPECT_EQ(body.at("error_key"), "error.invalid_date") << c.target;
    // Year, month and day are texts in the answer, so "1" must not turn into the number 1.
    EXPECT_EQ(body.at("error_params"), nlohmann::ordered_json::parse(c.params)) << c.target;
  }
  // The statements that need no date of the year still answer for it.
  EXPECT_EQ(get("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=300000").status, 200);

  // Without a year: today's local year; an unreadable date: today.
  const core::Date today = core::today_local();
  auto tb = body_of(get("/api/v1/reports/trial-balance?company_id=acme&date=2024-13-01"));
  // Month 13 cannot be read, so the report takes today's date instead of refusing.
  EXPECT_EQ(tb.at("date"), today.to_string());
  auto debtors = body_of(get("/api/v1/reports/debtors?company_id=acme"));
  // A number in the answer, unlike the amounts, which are texts.
  EXPECT_EQ(debtors.at("fiscal_year"), today.year());
}

TEST_F(ReportRoutes, AgingBracketsCountDaysToToday) {
  const core::Date today = core::today_local();
  // All bookings below get this year as their fiscal year, whatever date the day count gives.
  // Early in January many of them are dated in the year before and still belong to the report
  // asked for.
  const int year = today.year();
  account("1300", "Balance");
  account("1600", "Balance");
  account("8000", "ProfitLoss");
  relation("A", "Dertig");
  int id = 0;
  // One relation per age, each with its own amount, so that the bracket shows per item.
  struct Age {
    // The ages lie on both sides of each limit: 30 and 31, 60 and 61, 90 and 91 days. G is dated
    // five days ahead, and its negative age counts in the first bracket.
    const char* relation;
    int days_ago;
    const char* amount;
  } ages[] = {{"A", 30, "1.00"},  {"B", 31, "2.00"},  {"C", 60, "3.00"}, {"D", 61, "4.00"},
              {"E", 90, "5.00"},  {"F", 91, "6.00"},  {"G", -5, "7.00"}};
  for (const auto& a : ages)
    booking(++id, year, today.add_days(-a.days_ago).to_string(), true,
            {{"1300", "Debit", a.amount, a.relation}, {"8000", "Credit", a.amount}});
  // Paid in full: out of the report; paid in part: the payment lowers its own bracket.
  booking(++id, year, today.add_days(-80).to_string(), true,
          {{"1300", "Debit", "100", "P"}, {"8000", "Credit", "100"}});
  // Brings P to exactly zero, so P is missing from the rows below even though its invoice and its
  // payment lie in different brackets.
  booking(++id, year, today.add_days(-10).to_string(), true,
          {{"1000", "Debit", "100"}, {"1300", "Credit", "100", "P"}});
  booking(++id, year, today.add_days(-80).to_string(), true,
          {{"1300", "Debit", "100.00", "Q"}, {"8000", "Credit", "100.00"}});
  // A payment is placed by its own date and not by that of the invoice. Q has 100.00 in the
  // bracket of 61 to 90 days and -60 in the first one, 40.00 in all.
  booking(++id, year, today.add_days(-10).to_string(), true,
          {{"1000", "Debit", "60"}, {"1300", "Credit", "60", "Q"}});
  // A supplier's invoice, only seen by the creditors' aging.
  booking(++id, year, today.add_days(-100).to_string(), true,
          {{"8000", "Debit", "9.5"}, {"1600", "Credit", "9.5", "S"}});

  const std::string query = "?company_id=acme&fiscal_year=" + std::to_string(year);
  auto r = get("/api/v1/reports/aging" + query);
  ASSERT_EQ(r.status, 200) << r.body;
  auto body = body_of(r);
  EXPECT_EQ(body.at("type"), "debtors");
  EXPECT_EQ(body.at("date"), today.to_string());
  // Each item becomes one line of text, so a failing comparison prints the whole table with its
  // brackets next to one another.
  std::vector<std::string> rows;
  for (const auto& item : body.at("items"))
    rows.push_back(item.at("relation_id").get<std::string>() + " " +
                   item.at("bucket_0_30").get<std::string>() + " " +
                   item.at("bucket_31_60").get<std::string>() + " " +
                   item.at("bucket_61_90").get<std::string>() + " " +
                   item.at("bucket_90_plus").get<std::string>() + " " +
                   item.at("total").get<std::string>());
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "A 1.00 0 0 0 1.00", "B 0 2.00 0 0 2.00", "C 0 3.00 0 0 3.00",
                      "D 0 0 4.00 0 4.00", "E 0 0 5.00 0 5.00", "F 0 0 0 6.00 6.00",
                      "G 7.00 0 0 0 7.00", "Q -60 0 100.00 0 40.00"}));
  EXPECT_EQ(body.at("items")[0].at("relation_name"), "Dertig");
  // B has no row in relations, so its name is null, yet it is aged like the others.
  EXPECT_TRUE(body.at("items")[1].at("relation_name").is_null());
  // The totals add up each bracket over the rows: 1.00, 7.00 and -60 give -52.00; 2.00 and 3.00
  // give 5.00; 4.00, 5.00 and 100.00 give 109.00; F alone gives 6.00. Together that is 68.00.
  EXPECT_EQ(body.at("totals").dump(),
            R"({"bucket_0_30":"-52.00","bucket_31_60":"5.00","bucket_61_90":"109.00",)"
            R"("bucket_90_plus":"6.00","total":"68.00"})");

  // Exactly "creditors" ages the payables; a type the route does not know is refused.
  auto creditors = body_of(get("/api/v1/reports/aging" + query + "&type=creditors"));
  // S is the one relation with a line on 1600; its invoice of 100 days ago falls in the last
  // bracket, with the credit shown as a positive amount.
  ASSERT_EQ(creditors.at("items").size(), 1u);
  EXPECT_EQ(creditors.at("items")[0].at("bucket_90_plus"), "9.5");
  // The type is case-sensitive, and a wrong one is refused instead of being taken for debtors,
  // which is what a missing type means.
  for (const char* other : {"Creditors", "supplier"}) {
    auto b = get("/api/v1/reports/aging" + query + "&type=" + other);
    EXPECT_EQ(b.status, 400) << other;
    EXPECT_EQ(b.body, std::string("Failed to deserialize query string: type: unknown variant `") +
                          other + "`, expected `debtors` or `creditors`");
  }
  auto empty = body_of(get("/api/v1/reports/aging?company_id=acme&fiscal_year=1999"));
  // A year without bookings still answers, with an empty list and totals of "0".
  EXPECT_EQ(empty.at("items").size(), 0u);
  EXPECT_EQ(empty.at("totals").at("total"), "0");
}

// The year's result stands on the result account's line until the close moves it to equity:
// the two sides are equal before and after, for a profit and for a loss.
TEST_F(ReportRoutes, TheBalanceSheetBalancesBeforeAndAfterTheClose) {
  // For a profit the result stands among the liabilities, for a loss among the assets with a
  // positive amount. The close moves it from 99998 to 99997 and leaves it on the same side.
  struct Case {
    const char* name;
    std::vector<Line> lines;
    // account:side:amount of every line, before and after the close
    std::vector<std::string> before, after;
  } cases[] = {
      {"profit",
       {{"1000", "Debit", "500.00"}, {"8000", "Credit", "500.00"}},
       {"1000:asset:500.00", "99998:liability:500.00"},
       {"1000:asset:500.00", "99997:liability:500.00"}},
      {"loss",
       {{"4000", "Debit", "300.00"}, {"1000", "Credit", "300.00"}},
       {"99998:asset:300.00", "1000:liability:300.00"},
       {"99997:asset:300.00", "1000:liability:300.00"}},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own company and user, so closing 2024 for the profit does not touch the
    // books of the loss.
    const std::string company = std::string("bs_") + c.name;
    server_.add_company(company, c.name);
    const Caller who = server_.login(server_.add_user("bk_" + company, company, "Boekhouder"));
    for (const char* a : {"1000", "99997", "99998"}) account(a, "Balance", {}, company);
    for (const char* a : {"4000", "8000"}) account(a, "ProfitLoss", {}, company);
    booking(++id + 100, 2024, "2024-03-01", true, c.lines, company);
    // Reads the balance sheet afresh at each call, once before and once after the close, and
    // checks that the sides agree before it returns the lines. It returns a value, so EXPECT is
    // used inside it and not ASSERT.
    auto sheet = [&] {
      auto r = server_.get("/api/v1/reports/balance-sheet?company_id=" + company +
                               "&fiscal_year=2024", who);
      EXPECT_EQ(r.status, 200) << r.body;
      const auto bs = body_of(r);
      EXPECT_EQ(amount_of(bs.at("total_assets")), amount_of(bs.at("total_liabilities")))
          << bs.dump();
      std::vector<std::string> out;
      // Assets come before liabilities in the result, each in the order of the answer, and the
      // expected lists follow that order.
      for (const auto& [member, side] : {std::pair{"assets", "asset"}, {"liabilities", "liability"}})
        for (const auto& l : bs.at(member))
          out.push_back(l.at("account_id").get<std::string>() + ":" + side + ":" +
                        l.at("amount").get<std::string>());
      return out;
    };
    EXPECT_EQ(sheet(), c.before);
    auto closed = server_.post("/api/v1/yearend/2024/close?company_id=" + company, "", who);
    // If the close fails, the sheet afterwards would only repeat the earlier state, so the test
    // stops with the server's message.
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(sheet(), c.after);
  }
}

TEST_F(ReportRoutes, SumsBeyondTheDecimalRangeAnswerAnError) {
  // This is 2^96 - 1. The amount itself can be stored; adding the 1 of the second booking to it is
  // what goes beyond the range. So the error arises while a report sums up and not while the
  // bookings are seeded.
  const std::string max = "79228162514264337593543950335";
  account("1300", "Balance");
  account("8000", "ProfitLoss");
  booking(1, 2024, "2024-01-01", true, {{"1300", "Debit", max, "R"}, {"8000", "Credit", max}});
  booking(2, 2024, "2024-01-02", true, {{"1300", "Debit", "1", "R"}, {"8000", "Credit", "1"}});
  // All of these add up account 1300 or 8000. The creditors are not in the list, as there is no
  // line on a creditors' account here.
  for (const char* report : {"trial-balance", "balance-sheet", "profit-loss", "debtors", "aging",
                             "annual-accounts"}) {
    auto r = get(std::string("/api/v1/reports/") + report + "?company_id=acme&fiscal_year=2024");
    ASSERT_EQ(r.status, 400) << report << ": " << r.body;
    // An overflow is answered with its own error key, instead of a total that was rounded or cut
    // off.
    EXPECT_EQ(body_of(r).at("error_key"), "error.amount_overflow") << report;
  }
}

TEST_F(ReportRoutes, EveryAccountOfALargeChartCounts) {
  // 10 001 accounts, each debited 1 by one booking, and one credit of the whole on account 0.
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
       "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
       "SELECT 'acme', printf('A%05d', i), 'Rekening', 'Balance' FROM n");
  // The id "0" sorts before the ids that begin with A, which is why A10000 is the last line of the
  // trial balance.
  account("0", "Balance");
  std::vector<Line> lines{{"0", "Credit", "10001"}};
  // Pads to five digits just as the printf in the SQL does, so that every line finds its account.
  // The loop includes 10000 and so makes 10 001 lines.
  for (int i = 0; i <= 10000; ++i) lines.push_back({fmt::format("A{:05d}", i), "Debit", "1"});
  booking(1, 2024, "2024-01-01", true, std::move(lines));
  auto tb = body_of(get("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2024"));
  // The 10 001 debited accounts and account 0. A limit of ten thousand rows anywhere on the way
  // would make this count, or the totals below, too small.
  ASSERT_EQ(tb.at("lines").size(), 10002u);
  EXPECT_EQ(tb.at("lines").back().at("account_id"), "A10000");
  EXPECT_EQ(tb.at("total_debit"), "10001");
  EXPECT_EQ(tb.at("total_credit"), "10001");
  auto bs = body_of(get("/api/v1/reports/balance-sheet?company_id=acme&fiscal_year=2024"));
  // Account 0 has a credit balance and stands among the liabilities, so the assets are one fewer
  // than the lines of the trial balance.
  EXPECT_EQ(bs.at("assets").size(), 10001u);
  EXPECT_EQ(amount_of(bs.at("total_assets")), core::Decimal(10001));
  EXPECT_EQ(amount_of(bs.at("total_liabilities")), core::Decimal(10001));
}

// A server east of UTC, its clock late on 31 December in UTC: locally it is already the next
// year, and that is the year and the day the reports take.
class EastOfUtc : public ::testing::Test {
 protected:
  // The sign in a POSIX TZ value is reversed: -3 means three hours east of UTC, and <+03> is just
  // the name of the zone. tzset makes the C library take over the new value.
  static void SetUpTestSuite() {
    setenv("TZ", "<+03>-3", 1);
    tzset();
  }
  void SetUp() override {
    // The clock is set before the server is made and the user logs in, so that they too start from
    // the fixed time. This is why server_ is a pointer: as a plain member it would exist before
    // SetUp runs.
    core::set_clock(&clock_);
    server_ = std::make_unique<TestServer>();
    server_->add_company("acme", "Acme BV");
    bk_ = server_->login(server_->add_user("bk", "acme", "Boekhouder"));
  }
  void TearDown() override {
    // The server goes first, so that it no longer runs when the clock is taken away; clock_
    // belongs to the fixture and must not stay installed after it.
    server_.reset();
    core::set_clock(nullptr);
  }
  // 22:00 UTC on 31 December is 01:00 on 1 January 2027 at three hours east. Code that took the
  // date in UTC would report 2026.
  core::FixedClock clock_{core::from_utc(*core::DateTime::parse("2026-12-31 22:00:00.25"))};
  std::unique_ptr<TestServer> server_;
  Caller bk_;
};

TEST_F(EastOfUtc, BundleEqualsTheFiveReportsAndCarriesTheLocalOffset) {
  server_->exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1300', 'Debiteuren', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss')");
  // The date is the local day, which in UTC has not begun yet.
  testing::seed_booking(server_->pool(),
                        {.id = 1, .date = "2027-01-01",
                         .lines = {{.account = "1300", .amount = "12.10", .relation = "R"},
                                   {.account = "8000", .amount = "12.10", .side = "Credit"}}});

  // Neither a year nor a date is given, so all reports below have to take them from the local
  // clock.
  const std::string q = "?company_id=acme";
  auto bundle_r = server_->get("/api/v1/reports/annual-accounts" + q, bk_);
  ASSERT_EQ(bundle_r.status, 200) << bundle_r.body;
  auto bundle = body_of(bundle_r);
  EXPECT_EQ(bundle.at("type"), "annual_accounts");
  EXPECT_EQ(bundle.at("company_id"), "acme");
  EXPECT_EQ(bundle.at("company_name"), "Acme BV");
  EXPECT_EQ(bundle.at("fiscal_year"), 2027);
  // The quarter of a second is written with three digits, and the offset is that of the local zone
  // instead of UTC.
  EXPECT_EQ(bundle.at("generated_at"), "2027-01-01T01:00:00.250+03:00");
  for (const char* part : {"trial-balance", "balance-sheet", "profit-loss", "debtors", "creditors"}) {
    std::string key = part;
    // The routes are spelled with hyphens and the members of the bundle with underscores:
    // trial-balance is found under trial_balance.
    std::replace(key.begin(), key.end(), '-', '_');
    auto alone = server_->get(std::string("/api/v1/reports/") + part + q, bk_);
    ASSERT_EQ(alone.status, 200) << part;
    // The bundle and the separate report are fetched by different requests. They can be compared
    // whole because no booking is added in between and the clock stands still.
    EXPECT_EQ(bundle.at(key), body_of(alone)) << part;
  }
  EXPECT_EQ(bundle.at("trial_balance").at("date"), "2027-01-01");
  EXPECT_EQ(bundle.at("profit_loss").at("net_result"), "12.10");
  EXPECT_EQ(bundle.at("debtors").at("total_open"), "12.10");
  std::vector<std::string> keys;
  for (const auto& [k, v] : bundle.items()) keys.push_back(k);
  // Iterating over ordered_json gives the keys as they were sent, so this pins their order and
  // also that there is no further member.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "company_id", "company_name", "fiscal_year",
                                            "generated_at", "trial_balance", "balance_sheet",
                                            "profit_loss", "debtors", "creditors"}));

  auto aging_r = server_->get("/api/v1/reports/aging" + q, bk_);
  ASSERT_EQ(aging_r.status, 200) << aging_r.body;
  auto aging = body_of(aging_r);
  EXPECT_EQ(aging.at("date"), "2027-01-01");
  // Dated today by the local clock, the invoice is 0 days old and falls in the first bracket.
  EXPECT_EQ(aging.at("items")[0].at("bucket_0_30"), "12.10");
}

}  // namespace
}  // namespace korvanta
