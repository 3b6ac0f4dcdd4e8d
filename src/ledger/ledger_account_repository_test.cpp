/*
 * Exercises the repository against a test database, with a fresh CompanyDatabase in each test.
 * Accounts go in through insert_account itself, while bookings are seeded straight into the tables
 * by book, since the repository has no call to write them. The tests cover paging, filters and
 * sorting, the write calls, the use check on delete, and the balance. Expected errors are compared
 * by text, so a reworded message fails here too.
 */
#include "ledger/ledger_account_repository.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/bookings.h"
#include "testing/database.h"

namespace korvanta::ledger::storage {
namespace {

using testing::CompanyDatabase;
using db::ListParams;

// Always of company "acme" and without rgs_code; a test that needs another company or a code sets
// the field afterwards.
LedgerAccount account(std::string id, std::string description,
                      AccountType type = AccountType::Balance,
                      std::optional<std::string> category = std::nullopt) {
  return LedgerAccount{"acme", std::move(id),       std::move(description),
                       type,   std::move(category), std::nullopt};
}

// Keeps the order of the page, so comparing the result checks the sorting along with the
// selection.
std::vector<std::string> ids(const db::PaginatedResult<LedgerAccount>& page) {
  std::vector<std::string> out;
  for (const auto& a : page.items) out.push_back(a.id);
  return out;
}

// A booking header and one line, straight into the tables.
void book(const CompanyDatabase& db, std::int64_t number, std::int32_t year, int period, bool posted,
          std::string_view account_id, std::string_view amount, std::string_view side,
          std::optional<std::string> base_amount = std::nullopt) {
  // The date is the same for every booking, whatever its year and period: the balance selects on
  // fiscal_year and period_number, not on the date.
  testing::seed_booking(db.pool(), {.id = number, .date = "2024-01-01", .period = period,
                                    .fiscal_year = year, .posted = posted,
                                    .lines = {{.account = std::string(account_id),
                                               .amount = std::string(amount),
                                               .side = std::string(side),
                                               .base_amount = std::move(base_amount)}}});
}

// Ids are padded to four digits because they sort as text: unpadded, "10" would come before "2".
// Page 3 of 100 skips 200 rows, so it runs from "0201" to "0250" and holds 50.
TEST(LedgerAccountRepository, PagesInIdOrderWithTheFullCount) {
  CompanyDatabase db;
  for (int i = 1; i <= 250; ++i)
    ASSERT_TRUE(insert_account(db.pool(), account(fmt::format("{:04}", i), "Rekening")));

  auto page3 = list_accounts(db.pool(), "acme", {}, ListParams{.page = 3, .per_page = 100});
  ASSERT_TRUE(page3) << page3.error().text();
  EXPECT_EQ(page3->total, 250);
  EXPECT_EQ(page3->page, 3u);
  EXPECT_EQ(page3->per_page, 100u);
  ASSERT_EQ(page3->items.size(), 50u);
  EXPECT_EQ(page3->items.front().id, "0201");
  EXPECT_EQ(page3->items.back().id, "0250");

  // A page size of 0 and a page past the end both give no items, yet the total still reports all
  // 250 accounts.
  for (auto params :
       {ListParams{.page = 1, .per_page = 0}, ListParams{.page = 9, .per_page = 100}}) {
    auto empty = list_accounts(db.pool(), "acme", {}, params);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items.empty());
    EXPECT_EQ(empty->total, 250);
  }
  // Page 0 does not wrap around into an empty page far away: it is the first page.
  auto page0 = list_accounts(db.pool(), "acme", {}, ListParams{.page = 0, .per_page = 10});
  ASSERT_TRUE(page0);
  ASSERT_EQ(page0->items.size(), 10u);
  EXPECT_EQ(page0->items.front().id, "0001");
  EXPECT_EQ(list_accounts(db.pool(), "other", {}, {})->total, 0);
}

TEST(LedgerAccountRepository, SearchFiltersAndSortWhitelist) {
  CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(insert_account(pool, account("1000", "Kas")));
  ASSERT_TRUE(insert_account(pool, account("kas2", "Tweede")));
  ASSERT_TRUE(
      insert_account(pool, account("4000", "Huur", AccountType::ProfitLoss, "Huisvesting")));
  ASSERT_TRUE(
      insert_account(pool, account("4100", "Energie", AccountType::ProfitLoss, "Huisvesting")));
  ASSERT_TRUE(insert_account(pool, account("4200", "Auto", AccountType::ProfitLoss, "Vervoer")));
  // A balance account in the same category as two cost accounts: it would turn up in the "kind and
  // exact category" case if the type filter were lost.
  ASSERT_TRUE(insert_account(pool, account("1100", "Bank", AccountType::Balance, "Huisvesting")));

  struct Case {
    std::string name;
    AccountFilter filter;
    ListParams params;
    std::vector<std::string> expected;
  };
  // Digits sort before letters, so "kas2" comes last by id. The three ProfitLoss accounts are
  // picked so that orders can be told apart: descending by description (Huur, Energie, Auto) gives
  // 4000, 4100, 4200, while descending by id gives the reverse. Ascending by description also
  // gives that reverse, which is what the "DESC" case expects.
  const std::vector<Case> cases = {
      {"search on description and id, ASCII case-blind", {.search = "kas"}, {}, {"1000", "kas2"}},
      {"empty search finds all",
       {.search = ""},
       {},
       {"1000", "1100", "4000", "4100", "4200", "kas2"}},
      {"kind and exact category",
       {.account_type = AccountType::ProfitLoss, .category = "Huisvesting"},
       {},
       {"4000", "4100"}},
      {"category differing in case", {.category = "huisvesting"}, {}, {}},
      {"description descending",
       {.account_type = AccountType::ProfitLoss},
       {.sort_by = "description", .sort_dir = "desc"},
       {"4000", "4100", "4200"}},
      {"unknown sort column falls back to id",
       {.account_type = AccountType::ProfitLoss},
       {.sort_by = "rgs_code", .sort_dir = "desc"},
       {"4200", "4100", "4000"}},
      {"sort names are case-sensitive",
       {.account_type = AccountType::ProfitLoss},
       {.sort_by = "Description", .sort_dir = "desc"},
       {"4200", "4100", "4000"}},
      {"only lower-case desc descends",
       {.account_type = AccountType::ProfitLoss},
       {.sort_by = "description", .sort_dir = "DESC"},
       {"4200", "4100", "4000"}},
      {"a search is bound, not spliced", {.search = "' OR 1=1 --"}, {}, {}},
  };
  for (const auto& c : cases) {
    auto page = list_accounts(pool, "acme", c.filter, c.params);
    ASSERT_TRUE(page) << c.name << ": " << page.error().text();
    EXPECT_EQ(ids(*page), c.expected) << c.name;
    // The total comes from the count statement, so this checks that it applies the same filters as
    // the page.
    EXPECT_EQ(page->total, static_cast<std::int64_t>(c.expected.size())) << c.name;
  }
}

TEST(LedgerAccountRepository, InsertUpdateAndExists) {
  CompanyDatabase db;
  auto& pool = db.pool();
  auto kas = account("1000", "Kas", AccountType::Balance, "Liquide middelen");
  kas.rgs_code = "BLimKas";
  ASSERT_TRUE(insert_account(pool, kas));
  // The first star opens the Result, the second the optional inside it. The comparison covers all
  // fields, category and rgs_code included.
  EXPECT_EQ(**get_account(pool, "acme", "1000"), kas);
  EXPECT_FALSE(*get_account(pool, "acme", "9999"));
  EXPECT_TRUE(*account_exists(pool, "acme", "1000"));
  EXPECT_FALSE(*account_exists(pool, "other", "1000"));

  // The key is company and id together: the same id fails within "acme" but is accepted for
  // "other".
  auto dup = insert_account(pool, account("1000", "Dubbel"));
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().text().find("UNIQUE constraint failed"), std::string::npos);
  auto other = account("1000", "Kas");
  other.company_id = "other";
  EXPECT_TRUE(insert_account(pool, other));

  // Both times are set far back, since datetime('now') counts in whole seconds and an update right
  // after the insert could leave the same text in updated_at.
  db.exec(
      "UPDATE ledger_accounts SET created_at = '2000-01-01 00:00:00', updated_at = "
      "'2000-01-01 00:00:00' WHERE company_id = 'acme'");
  auto changed = account("1000", "Kasgeld", AccountType::ProfitLoss);
  ASSERT_TRUE(update_account(pool, changed));
  EXPECT_EQ(**get_account(pool, "acme", "1000"), changed);  // category and rgs_code cleared
  EXPECT_EQ(db.text("SELECT created_at FROM ledger_accounts WHERE company_id = 'acme'"),
            "2000-01-01 00:00:00");
  EXPECT_NE(db.text("SELECT updated_at FROM ledger_accounts WHERE company_id = 'acme'"),
            "2000-01-01 00:00:00");
  // Updating an unknown id succeeds but must not create the account.
  EXPECT_TRUE(update_account(pool, account("5555", "Nergens")));
  EXPECT_FALSE(*account_exists(pool, "acme", "5555"));
}

// The three lines lie in two fiscal years and one belongs to an unposted booking, so the 3 in the
// message shows that neither the year nor the posting matters to the use check.
TEST(LedgerAccountRepository, DeleteIsRefusedWhileLinesUseTheAccount) {
  CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(insert_account(pool, account("1000", "Kas")));
  book(db, 1, 2023, 1, true, "1000", "10", "Debit");
  book(db, 2, 2024, 1, true, "1000", "10", "Credit");
  book(db, 3, 2024, 2, false, "1000", "10", "Debit");

  auto refused = delete_account(pool, "acme", "1000");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Validation error: Cannot delete account '1000': 3 transaction lines reference it");
  EXPECT_TRUE(*account_exists(pool, "acme", "1000"));

  // Only the booking headers are deleted here; the delete of the account can succeed only because
  // their lines go with them.
  db.exec("DELETE FROM transactions WHERE company_id = 'acme'");
  ASSERT_TRUE(delete_account(pool, "acme", "1000"));
  EXPECT_FALSE(*account_exists(pool, "acme", "1000"));
  // Deleting an account that is already gone is a success at this level.
  EXPECT_TRUE(delete_account(pool, "acme", "1000"));
}

// Over the whole year the debits are 100.00 + 7 = 107.00 and the credits 30.50 + 1.25 = 31.75,
// which leaves 75.25. The unposted booking and the one of 2023 carry 500 each, so counting either
// by mistake would show at once.
TEST(LedgerAccountRepository, BalanceCountsPostedLinesOfTheYearUpToThePeriod) {
  CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(insert_account(pool, account("1000", "Kas")));
  book(db, 1, 2024, 1, true, "1000", "100.00", "Debit");
  book(db, 2, 2024, 3, true, "1000", "30.50", "Credit");
  book(db, 3, 2024, 4, true, "1000", "7", "Debit");
  book(db, 4, 2024, 0, true, "1000", "999", "Credit", "1.25");  // counts at its base amount
  book(db, 5, 2024, 2, false, "1000", "500", "Debit");          // held: not counted
  book(db, 6, 2023, 2, true, "1000", "500", "Debit");           // other year

  auto all = account_balance(pool, "acme", "1000", 2024, std::nullopt);
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->account_id, "1000");
  EXPECT_EQ(all->description, "Kas");
  EXPECT_EQ(all->debit.to_string(), "107.00");
  EXPECT_EQ(all->credit.to_string(), "31.75");
  EXPECT_EQ(all->balance.to_string(), "75.25");

  // Up to period 3 the debit of 7 in period 4 drops out, while the credit of 1.25 in period 0
  // stays: 100 - 31.75 = 68.25.
  auto upto3 = account_balance(pool, "acme", "1000", 2024, std::uint8_t{3});
  ASSERT_TRUE(upto3);
  EXPECT_EQ(upto3->debit, core::Decimal(100));
  EXPECT_EQ(upto3->balance.to_string(), "68.25");

  // A year without bookings is no error for an existing account; all three amounts are zero.
  auto quiet = account_balance(pool, "acme", "1000", 2030, std::nullopt);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->debit.is_zero() && quiet->credit.is_zero() && quiet->balance.is_zero());

  auto missing = account_balance(pool, "acme", "7777", 2024, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Not found: LedgerAccount with id '7777'");
}

}  // namespace
}  // namespace korvanta::ledger::storage
