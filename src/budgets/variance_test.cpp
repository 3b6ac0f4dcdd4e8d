/*
 * Checks the budget figures against posted actuals, the alert rows above a threshold and the text
 * of the alert mail. The database tests fill tables through the fixture's helpers and then read
 * them through a pool handle, while the mail test builds its rows by hand. Amounts are compared as
 * text, so the number of decimals is part of what is checked.
 */
#include "budgets/variance.h"

#include <gtest/gtest.h>

#include "budgets/alerts.h"
#include "testing/database.h"
#include "testing/bookings.h"

namespace korvanta::budgets {
namespace {

// The parse result is dereferenced unchecked, so pass only well-formed decimal literals.
core::Decimal dec(const char* text) { return *core::Decimal::parse(text); }

// GoogleTest builds a new fixture object for each test, so the database and the booking counter
// start over every time.
class Variance : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto id : {"4000", "4100", "4200", "8000"})
      db_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('acme', ?1, 'Rekening ' || ?1, 'ProfitLoss')",
               {id});
  }
  void budget(const char* account, int month, const char* amount) {
    db_.exec("INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES "
             "('acme', 2025, ?1, ?2, ?3)",
             {account, month, amount});
  }
  // Stores a booking with a single line, dated 1 January whatever the period. A figure that lands
  // in another month therefore got there by its period, not by its date.
  void actual(const char* account, int period, const char* side, const char* amount,
              int posted = 1) {
    testing::seed_booking(db_.pool(),
                         {.id = ++id_, .date = "2025-01-01", .period = period, .posted = posted != 0,
                          .lines = {{.account = account, .amount = amount, .side = side,
                                     .description = "r"}}});
  }
  testing::CompanyDatabase db_;
  std::int64_t id_ = 0;
};

TEST_F(Variance, SidesMonthsAndTotals) {
  budget("8000", 1, "250.00");
  actual("8000", 1, "Credit", "100.00");
  actual("8000", 1, "Debit", "30");
  actual("8000", 2, "Credit", "5", 0);   // held
  actual("8000", 13, "Credit", "5");     // no month
  actual("4000", 3, "Credit", "20.5");   // a credit on a cost account
  db::Pool pool = db_.pool();
  auto doc = variance(pool, {"acme", 2025, std::nullopt});
  ASSERT_TRUE(doc);
  // Accounts 4100 and 4200 exist in the ledger but have no budget and no booking, so they yield no
  // item.
  ASSERT_EQ(doc->items.size(), 2u);
  const auto& cost = doc->items[0];
  EXPECT_EQ(cost.account_id, "4000");
  // A cost account counts debit minus credit, so the lone credit is negative. Variance is budget
  // minus actual: 0 - (-20.5) = 20.5.
  EXPECT_EQ(cost.months[2].actual.to_string(), "-20.5");
  EXPECT_EQ(cost.variance_total.to_string(), "20.5");
  const auto& rev = doc->items[1];
  EXPECT_EQ(rev.months[0].budget.to_string(), "250.00");
  // The revenue account counts credit minus debit: 100.00 - 30 = 70.00.
  EXPECT_EQ(rev.months[0].actual.to_string(), "70.00");
  EXPECT_EQ(rev.months[1].actual.to_string(), "0");
  // 250.00 - 70.00. Either of the two ignored credits of 5 would have lowered this to 175.00.
  EXPECT_EQ(rev.variance_total.to_string(), "180.00");
  EXPECT_EQ(rev.description, "Rekening 8000");
}

TEST_F(Variance, AlertRowsByThresholdThroughMonthAndOrder) {
  for (auto account : {"4000", "4100", "4200"}) budget(account, 1, "1000.00");
  budget("4000", 4, "1000.00");
  actual("4000", 1, "Debit", "1205");
  actual("4100", 1, "Debit", "1500");
  actual("4200", 1, "Debit", "1205");
  actual("4200", 5, "Debit", "99999");  // after the through month
  db::Pool pool = db_.pool();
  auto rows = variance_rows(pool, "acme", 2025, 3, dec("100"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  // Highest percentage first, 1500 of 1000 being 150. The two accounts at 120.5 tie and fall back
  // to account id order.
  EXPECT_EQ((*rows)[0].account_id, "4100");
  EXPECT_EQ((*rows)[0].pct_used.to_string(), "150");
  EXPECT_EQ((*rows)[1].account_id, "4000");
  EXPECT_EQ((*rows)[1].pct_used.to_string(), "120.5");
  EXPECT_EQ((*rows)[2].account_id, "4200");
  // Through month 0 counts month 1; 15 counts all twelve, so 4000's budget doubles.
  auto all = variance_rows(pool, "acme", 2025, 15, dec("100"));
  ASSERT_TRUE(all);
  // 4000 drops out at 1205 of 2000, or 60.25 percent; 4200 stays because its booking in period 5
  // now counts.
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(variance_rows(pool, "acme", 2025, 0, dec("100"))->size(), 3u);
  // Exactly at the threshold is a row; just below is none.
  EXPECT_EQ(variance_rows(pool, "acme", 2025, 1, dec("150"))->size(), 1u);
  EXPECT_EQ(variance_rows(pool, "acme", 2025, 1, dec("150.01"))->size(), 0u);

}

TEST(AlertMail, LinesCountCharactersNotBytes) {
  // Widths and the 40-character cut count characters: é and € are two and three bytes.
  const std::string long_text = "Café één € " + std::string(35, 'x');  // 46 characters
  const std::vector<BudgetAlertRow> rows = {
      {"4000", "Huur", dec("1000"), dec("1205"), dec("120.5")},
      {"ABCDEFGHIJ", long_text, dec("12345678.5"), dec("-5"), dec("150")},
  };
  auto [subject, body] = alert_mail_text(2025, 3, rows);
  EXPECT_EQ(subject, "Korvanta - Budget-overschrijding t/m maart 2025");
  EXPECT_EQ(alert_mail_text(2025, 13, {}).first, "Korvanta - Budget-overschrijding t/m ? 2025");
  // The account id is padded to 8 and the amounts to 10, but longer values run over uncut. The 11
  // leading characters of the long text leave room for 29 of its 35 x's.
  const std::string expected =
      "Beste,\n\nHieronder staan de rekeningen die YTD t/m maart 2025 over de ingestelde "
      "budget-drempel zijn:\n\n"
      "  4000      Huur" + std::string(36, ' ') +
      "  120.5% gebruikt  (begroot €    1000.00, werkelijk €    1205.00)\n"
      "  ABCDEFGHIJ  Café één € " + std::string(29, 'x') +
      "  150% gebruikt  (begroot € 12345678.50, werkelijk €      -5.00)\n"
      "\n\nBekijk de volledige variantie-tabel op /budget.html in je Korvanta-installatie.\n";
  EXPECT_EQ(body, expected);
}

}  // namespace
}  // namespace korvanta::budgets
