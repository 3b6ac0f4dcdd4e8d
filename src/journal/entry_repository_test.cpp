/*
 * Runs the lookups against a test database holding rows of two companies, so that an answer drawn
 * from the wrong company would show.
 */
#include "journal/entry_repository.h"

#include <gtest/gtest.h>

#include "testing/database.h"

namespace korvanta::journal::storage {
namespace {

// Code H has its own rate of 19 and a period at 21 that covers 2024, while L has 9 and no account
// to claim. The other company's code at 21 must never supply its 9999.
TEST(EntryRepository, FindsTheVatAccountByOwnRateOrAValidRatePeriod) {
  testing::CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(pool.execute(
      "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) VALUES "
      "('acme', 'H', 'hoog', '19', '1500', '1510'), ('acme', 'L', 'laag', '9', '1501', NULL), "
      "('other', 'X', 'x', '21', '9999', '9999')"));
  ASSERT_TRUE(pool.execute(
      "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from, valid_to) VALUES "
      "('acme', 'H', '21', '2024-01-01', '2024-12-31')"));
  // In 2025 the period no longer joins, so 21 finds nothing while H still answers to its own 19.
  const std::tuple<bool, const char*, int, std::optional<std::string>> cases[] = {
      {true, "2024-06-01", 21, "1500"},  {false, "2024-06-01", 21, "1510"},
      {true, "2025-06-01", 21, std::nullopt},  // outside the period
      {true, "2025-06-01", 19, "1500"},  {true, "2024-06-01", 9, "1501"},
      {false, "2024-06-01", 9, std::nullopt},  // no account to claim
      {true, "2024-06-01", 6, std::nullopt}};
  for (const auto& [income, date, rate, want] : cases) {
    auto acc = vat_account_for_rate(pool, "acme", income, date, static_cast<std::uint8_t>(rate));
    ASSERT_TRUE(acc) << acc.error().text();
    EXPECT_EQ(*acc, want) << income << " " << date << " " << rate;
  }
}

TEST(EntryRepository, TellsWhichAccountsExist) {
  testing::CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(pool.execute(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1000', 'Kas', 'Balance'), ('other', '8000', 'Omzet', 'ProfitLoss')"));
  // 8000 exists for the other company only, "1000 " shows that ids are not trimmed, and the quoted
  // text is compared as a plain value because it is bound.
  auto found = existing_accounts(pool, "acme", {"1000", "8000", "1000 ", "x' OR 1=1 --"});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::unordered_set<std::string>{"1000"}));
  EXPECT_TRUE(existing_accounts(pool, "acme", {})->empty());
}

}  // namespace
}  // namespace korvanta::journal::storage
