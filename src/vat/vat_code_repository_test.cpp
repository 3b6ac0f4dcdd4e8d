/*
 * Runs the repository against a CompanyDatabase that each test creates for itself, so no rows
 * carry over between tests. The codes come from one helper and are written through the repository;
 * direct SQL is used to look at stored text, to plant a bad rate and to add rate periods. The
 * companies "acme" and "other" accept codes, while "ghost" stands for a company that does not
 * exist.
 */
#include "vat/vat_code_repository.h"

#include <gtest/gtest.h>

#include "testing/database.h"

namespace korvanta::vat::storage {
namespace {

using testing::CompanyDatabase;

// The rate must be a readable decimal, because the parse result is dereferenced unchecked. Both
// accounts are filled in, so a test that wants one absent resets it.
VatCode code(std::string company, std::string id, std::string rate) {
  return VatCode{std::move(company),          std::move(id), "BTW " + rate,
                 *core::Decimal::parse(rate), "1500",        "1510"};
}

TEST(VatCodeRepository, InsertGetAndListPerCompany) {
  CompanyDatabase db;
  auto& pool = db.pool();
  auto missing = get_vat_code(pool, "acme", "21");
  ASSERT_TRUE(missing);
  // An unknown id is a successful call with an empty optional, not an error.
  EXPECT_FALSE(*missing);

  // Inserted out of order, so that the order checked below can only come from the query.
  for (auto id : {"9", "21", "10"}) ASSERT_TRUE(insert_vat_code(pool, code("acme", id, "21.00")));
  ASSERT_TRUE(insert_vat_code(pool, code("other", "0", "0")));
  // The same id in another company is its own code.
  ASSERT_TRUE(insert_vat_code(pool, code("other", "21", "9")));

  auto got = get_vat_code(pool, "acme", "21");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, code("acme", "21", "21.00"));
  // The scale survives storage: "21.00" is not shortened to "21".
  EXPECT_EQ(db.text("SELECT rate FROM vat_codes WHERE company_id = 'acme' AND id = '21'"), "21.00");

  auto list = list_vat_codes(pool, "acme");
  ASSERT_TRUE(list);
  std::vector<std::string> ids;
  for (const auto& c : *list) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"10", "21", "9"}));
}

TEST(VatCodeRepository, RefusalsComeAsStorageErrorsWithTheDatabaseText) {
  CompanyDatabase db;
  ASSERT_TRUE(insert_vat_code(db.pool(), code("acme", "21", "21")));

  auto dup = insert_vat_code(db.pool(), code("acme", "21", "9"));
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().is<core::DomainError::Storage>());
  EXPECT_NE(dup.error().text().find("UNIQUE constraint failed"), std::string::npos);
  // The refused duplicate carried rate 9; reading 21 shows that the first row was left as it was.
  EXPECT_EQ((*get_vat_code(db.pool(), "acme", "21"))->rate, core::Decimal(21));

  auto no_company = insert_vat_code(db.pool(), code("ghost", "21", "21"));
  ASSERT_FALSE(no_company);
  EXPECT_NE(no_company.error().text().find("company_id does not reference an existing company"),
            std::string::npos);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM vat_codes WHERE company_id = 'ghost'"), 0);

  // Written with SQL because a VatCode cannot hold a rate that is not a decimal. One such row
  // fails the whole list.
  db.exec("UPDATE vat_codes SET rate = 'abc' WHERE company_id = 'acme' AND id = '21'");
  auto unreadable = list_vat_codes(db.pool(), "acme");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text().rfind("Storage error: Invalid rate: ", 0), 0u);
}

TEST(VatCodeRepository, UpdateOverwritesEveryColumnAndDeleteTakesTheRatePeriods) {
  CompanyDatabase db;
  auto& pool = db.pool();
  ASSERT_TRUE(insert_vat_code(pool, code("acme", "21", "21")));
  auto changed = code("acme", "21", "19.5");
  // An absent account has to overwrite the stored "1500"; an update that skipped empty fields
  // would fail the comparison below.
  changed.to_pay_account_id.reset();
  ASSERT_TRUE(update_vat_code(pool, changed));
  EXPECT_EQ(**get_vat_code(pool, "acme", "21"), changed);

  // Changing or deleting a code that does not exist succeeds and stores nothing.
  ASSERT_TRUE(update_vat_code(pool, code("acme", "99", "5")));
  ASSERT_TRUE(delete_vat_code(pool, "acme", "99"));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM vat_codes"), 1);

  for (auto from : {"2019-01-01", "2024-01-01"})
    db.exec(
        "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from) VALUES "
        "('acme', '21', '21', ?1)",
        {from});
  ASSERT_TRUE(delete_vat_code(pool, "acme", "21"));
  EXPECT_FALSE(*get_vat_code(pool, "acme", "21"));
  // The periods were stored for this code alone, so the whole table must be empty.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM vat_rate_periods"), 0);
}

}  // namespace
}  // namespace korvanta::vat::storage
