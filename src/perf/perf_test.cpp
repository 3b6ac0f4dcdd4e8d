/*
 * Checks the account totals, net balances and amount helpers against a real test database and
 * against literal rows. The fixture books one small ledger before its tests, and the range and
 * failure tests set up databases of their own. Expected figures are compared as text, not as
 * numbers, because 57.75 and 57.750 are equal in value but differ in scale, and the scale is part
 * of what is checked.
 */
#include "perf/perf.h"

#include <gtest/gtest.h>

#include <utility>

#include "testing/bookings.h"
#include "testing/database.h"

namespace korvanta::perf {
namespace {

using testing::CompanyDatabase;

// Dereferences the parse without a check, so it is meant for literals that are known to parse.
// Amounts that must be unreadable go in as text instead.
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// Totals as "debit/credit" texts, so that a scale that is lost or added shows.
std::string text(const AccountTotals& t) {
  return t.debit.to_string() + "/" + t.credit.to_string();
}

// One row of a ledger table. Rows belong to one booking when company and tx match and they stand
// next to each other; the same tx further down would start a second booking.
struct Line {
  const char* company;
  std::int64_t tx;
  std::int32_t year;
  bool posted;
  const char* account;
  const char* side;
  const char* amount;
  std::optional<std::string> base_amount = std::nullopt;
};

// The lines of one booking follow each other; the first gives the booking's year and state.
void book(const CompanyDatabase& db, const std::vector<Line>& lines) {
  // The outer loop has no step of its own. The inner loop moves i on, and it takes at least the
  // line that `first` refers to, so the outer one ends.
  for (std::size_t i = 0; i < lines.size();) {
    const Line& first = lines[i];
    testing::SeedBooking b{.company = first.company, .id = first.tx, .date = "2024-01-01",
                           .fiscal_year = first.year, .posted = first.posted};
    // The company is compared as a string_view because two char pointers would be compared by
    // address, not by text.
    for (; i < lines.size() && lines[i].tx == first.tx &&
           std::string_view(lines[i].company) == first.company;
         ++i)
      b.lines.push_back({.account = lines[i].account, .amount = lines[i].amount,
                         .side = lines[i].side, .base_amount = lines[i].base_amount});
    testing::seed_booking(db.pool(), b);
  }
}

// One small ledger for every query: held bookings, base amounts, scales 1 to 3, unreadable and
// padded amounts, another company and another year.
class AccountTotalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Booking 1 balances at different scales on purpose of the scale checks: 10.5 + 2.25 against
    // 12.750. Account 1000 also appears in a held booking, in 2023 and at another company, so a
    // filter that is dropped changes its total.
    book(db, {
                 {"acme", 1, 2024, true, "1000", "Debit", "10.5"},
                 {"acme", 1, 2024, true, "1000", "Debit", "2.25"},
                 {"acme", 1, 2024, true, "8000", "Credit", "12.750"},
                 {"acme", 2, 2024, false, "1000", "Debit", "100"},  // held
                 {"acme", 2, 2024, false, "8000", "Credit", "100"},
                 {"acme", 3, 2024, true, "1300", "Debit", "50.00", "45.00"},  // base amount
                 {"acme", 3, 2024, true, "8000", "Credit", "45.00"},
                 {"acme", 4, 2024, true, "1600", "Credit", " 12.50"},  // padded
                 {"acme", 4, 2024, true, "1600", "Debit", "abc"},      // unreadable
                 {"acme", 5, 2023, true, "1000", "Debit", "7"},
                 {"acme", 5, 2023, true, "8000", "Credit", "7"},
                 {"other", 6, 2024, true, "1000", "Debit", "999"},
             });
  }
  CompanyDatabase db;
};

TEST_F(AccountTotalsTest, PostedLinesOfTheYearPerAccountWithTheirScale) {
  auto all = account_totals(db.pool(), "acme", 2024);
  ASSERT_TRUE(all) << all.error().text();
  // The four are 1000, 1300, 1600 and 8000. Account 1600 has an entry although both its amounts
  // read as zero, because the entry is made per line, not per amount.
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ(text(all->at("1000")), "12.75/0");   // held 100 not counted
  EXPECT_EQ(text(all->at("8000")), "0/57.750");  // 12.750 + 45.00
  EXPECT_EQ(text(all->at("1300")), "45.00/0");   // the base amount, not 50.00
  EXPECT_EQ(text(all->at("1600")), "0/0");       // as stored: " 12.50" and "abc" count 0

  // 9999 has no lines anywhere in the ledger, so its entry can come only from the filling after
  // the fold. The size of 2 shows that the unlisted accounts stay out.
  const std::vector<std::string> ids{"8000", "9999"};
  auto listed = account_totals(db.pool(), "acme", 2024, ids);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(text(listed->at("8000")), "0/57.750");
  EXPECT_EQ(text(listed->at("9999")), "0/0");

  auto other = account_totals(db.pool(), "other", 2024);
  ASSERT_TRUE(other);
  EXPECT_EQ(text(other->at("1000")), "999/0");
}

TEST_F(AccountTotalsTest, PerYearFillsEveryListedAccountAndYear) {
  const std::vector<std::int32_t> years{2023, 2024};
  const std::vector<std::string> ids{"1000", "1300"};
  auto r = account_totals_by_year(db.pool(), "acme", years, ids);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(text(r->at("1000").at(2023)), "7/0");
  EXPECT_EQ(text(r->at("1000").at(2024)), "12.75/0");
  // Account 1300 was booked in 2024 alone; its 2023 entry comes from the list.
  EXPECT_EQ(text(r->at("1300").at(2023)), "0/0");
  EXPECT_EQ(text(r->at("1300").at(2024)), "45.00/0");

  // Without a list only years with lines have entries.
  auto unlisted = account_totals_by_year(db.pool(), "acme", years);
  ASSERT_TRUE(unlisted);
  EXPECT_EQ(unlisted->at("1300").count(2023), 0u);
  EXPECT_EQ(unlisted->at("8000").size(), 2u);
}

TEST_F(AccountTotalsTest, NetBalancesCountHeldBookingsAndTrimAmounts) {
  auto net = net_balances(db.pool(), "acme", 2024);
  ASSERT_TRUE(net) << net.error().text();
  // 10.5 + 2.25 + 100, the held booking included.
  EXPECT_EQ(net->at("1000").to_string(), "112.75");
  // Credits subtract: 12.750 + 100 + 45.00 makes 157.750 below zero, at the largest scale of the
  // three.
  EXPECT_EQ(net->at("8000").to_string(), "-157.750");
  EXPECT_EQ(net->at("1600").to_string(), "-12.50");  // trimmed: " 12.50" counts

  const std::vector<std::int32_t> years{2023, 2024};
  const std::vector<std::string> ids{"8000", "4000"};
  auto by_year = net_balances_by_year(db.pool(), "acme", years, ids);
  ASSERT_TRUE(by_year);
  EXPECT_EQ(by_year->at("8000").at(2023).to_string(), "-7");
  EXPECT_EQ(by_year->at("8000").at(2024).to_string(), "-157.750");
  // An account without lines nets to a zero of scale 0.
  EXPECT_EQ(by_year->at("4000").at(2024).to_string(), "0");
}

TEST(AccountTotals, EmptyListsRunNoStatementAndFailuresAreStorageErrors) {
  CompanyDatabase db;
  // Without the table a statement on the lines fails, so the empty answers below show that none
  // was run. The last call relies on the same missing table to get its storage error.
  db.exec("DROP TABLE transaction_lines");
  const std::vector<std::string> none;
  const std::vector<std::int32_t> no_years;
  const std::vector<std::int32_t> years{2024};
  EXPECT_TRUE(account_totals(db.pool(), "acme", 2024, none).value().empty());
  EXPECT_TRUE(net_balances(db.pool(), "acme", 2024, none).value().empty());
  EXPECT_TRUE(account_totals_by_year(db.pool(), "acme", no_years).value().empty());
  // An empty account list is enough to skip the statement even when years are given, just as empty
  // years are in the call before.
  EXPECT_TRUE(net_balances_by_year(db.pool(), "acme", years, none).value().empty());

  auto failed = account_totals(db.pool(), "acme", 2024);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().is<core::DomainError::Storage>());
  EXPECT_NE(failed.error().text().find("no such table: transaction_lines"), std::string::npos);
}

TEST(AccountTotals, SumsBeyondTheDecimalRangeAreRefusedNotRounded) {
  const char* max = "79228162514264337593543950335";  // 2^96 - 1
  // The digits without the point have to stay within the maximum. At scale 3, ...950.334 + 0.001
  // just reaches it and ...950.335 + 0.001 would pass it, so the latter could be kept only at a
  // smaller scale.
  struct Case {
    const char* a;
    const char* b;
    const char* sum;  // nullptr: refused
  } cases[] = {
      {max, "1", nullptr},
      {"79228162514264337593543950.335", "0.001", nullptr},  // would lose a decimal to fit
      {"79228162514264337593543950.334", "0.001", "79228162514264337593543950.335"},
      {max, "-1", "79228162514264337593543950334"},
  };
  for (const auto& c : cases) {
    auto r = add_exact(dec(c.a), dec(c.b));
    if (c.sum) {
      ASSERT_TRUE(r) << c.a << " + " << c.b;
      EXPECT_EQ(r->to_string(), c.sum);
    } else {
      EXPECT_FALSE(r) << c.a << " + " << c.b;
    }
  }

  CompanyDatabase db;
  // The first line fits and the second goes one beyond, so the refusal arises inside the callback
  // and has to survive the end of the stepping.
  book(db, {{"acme", 1, 2024, true, "1000", "Debit", max},
            {"acme", 1, 2024, true, "1000", "Debit", "1"}});
  auto r = account_totals(db.pool(), "acme", 2024);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Validation error: error.amount_overflow");
}

TEST(AmountFolds, SidesAndReadingRules) {
  // Debit is 10 + 0 + 2.50, the missing amount counting zero and the padded one being trimmed.
  // Credit is 4.5 + 0, as "x1" is unreadable. The lower-case "debit" adds to neither.
  auto sums = sum_debit_credit({{"Debit", "10"},
                                {"Credit", "4.5"},
                                {"debit", "3"},
                                {"Credit", "x1"},
                                {"Debit", std::nullopt},
                                {"Debit", " 2.50 "}});
  ASSERT_TRUE(sums);
  EXPECT_EQ(text(*sums), "12.50/4.5");

  // A nets 10 - 4. The lower-case "credit" of C subtracts here, where the fold above would skip
  // it.
  auto net = net_amounts_by_account(
      {{"A", "Debit", "10"}, {"A", "Credit", "4"}, {"B", "Credit", ""}, {"C", "credit", "1.0"}});
  ASSERT_TRUE(net);
  EXPECT_EQ(net->at("A").to_string(), "6");
  EXPECT_EQ(net->at("B").to_string(), "0");
  EXPECT_EQ(net->at("C").to_string(), "-1.0");

  EXPECT_FALSE(sum_debit_credit({{"Debit", "79228162514264337593543950335"}, {"Debit", "1"}}));

  // A caller's own fold adds line by line under the same side rule, and a line that would leave
  // the range changes nothing.
  AccountTotals stepped;
  // 10 + 0.25 and 4.5 are counted; "debit" and "Bank" succeed without changing a total.
  for (auto [side, amount] : {std::pair{"Debit", "10"}, {"Credit", "4.5"}, {"debit", "3"},
                              {"Bank", "7"}, {"Debit", "0.25"}})
    ASSERT_TRUE(add_line(stepped, side, dec(amount))) << side;
  EXPECT_EQ(text(stepped), "10.25/4.5");
  // The credit total is already 4.5, so the largest decimal no longer fits on top of it.
  auto overflow = add_line(stepped, "Credit", dec("79228162514264337593543950335"));
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().text(), "Validation error: error.amount_overflow");
  EXPECT_EQ(text(stepped), "10.25/4.5");

  // A decimal comma is not read as a point: "1,5" counts zero, neither 1.5 nor 15.
  struct Case {
    const char* in;
    const char* out;
  } reads[] = {{"", "0"}, {"   ", "0"}, {" 12.50\t", "12.50"}, {"-3.100", "-3.100"}, {"1,5", "0"}};
  for (const auto& c : reads) EXPECT_EQ(parse_decimal_or_zero(c.in).to_string(), c.out) << c.in;
  EXPECT_EQ(parse_stored_or_zero(" 12.50").to_string(), "0");
}

TEST(AmountFolds, DecimalCommaCutsToTwoDecimals) {
  // 0.999 and 999.999 show the cut, as rounding would give 1,00 and 1000,00. The largest decimal
  // has no room for two more digits, so its ",00" has to come from padding the text.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"1234.567", "1234,56"}, {"5", "5,00"},      {"-0.5", "-0,50"},
               {"0.999", "0,99"},       {"1234", "1234,00"}, {"999.999", "999,99"},
               {"-0.001", "-0,00"},     {"-12.345", "-12,34"},
               {"79228162514264337593543950335", "79228162514264337593543950335,00"}};
  for (const auto& c : cases) EXPECT_EQ(format_decimal_comma(dec(c.in)), c.out) << c.in;
}

TEST(AmountFolds, DatesReadAsYearMonthDay) {
  auto leap = parse_ymd("2024-02-29");
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->to_string(), "2024-02-29");
  // Covers a day the month lacks, a month out of range, another order of the parts, plain text and
  // no text at all.
  for (const char* bad : {"2024-02-30", "2024-13-01", "31-12-2024", "abc", ""}) {
    auto r = parse_ymd(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), std::string("Validation error: Invalid date: ") + bad);
  }
}

}  // namespace
}  // namespace korvanta::perf
