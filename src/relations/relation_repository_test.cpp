/*
 * Exercises the storage functions for relations and their bank accounts against a real database.
 * Each test builds a CompanyDatabase of its own, so an id such as R1 can return in the next test
 * with no leftovers. Records are made by one helper, written and read back through the functions
 * under test, while direct SQL counts check what a returned record would not reveal. The tests
 * cover storing and reading, all-or-nothing writes, replacement on update, the use check on
 * delete, and paging, search and sorting.
 */
#include "relations/relation_repository.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/bookings.h"
#include "testing/database.h"

namespace korvanta::relations::storage {
namespace {

using testing::CompanyDatabase;
using db::ListParams;

// Fills the required text fields and a street address under company "acme", the company the
// queries below ask for. Optional fields, the postal address and the bank accounts stay unset, so
// a test states just what it is about.
Relation relation(std::string id, std::string name, std::string city = "Utrecht") {
  Relation r;
  r.company_id = "acme";
  r.id = std::move(id);
  r.name = std::move(name);
  r.tax_registration_country = "NL";
  r.street_address = Address{"Dorpsstraat 1", std::move(city), "3511AA", "NL"};
  return r;
}

// Keeps the order of the page, so comparing the result with a list of ids checks the sorting as
// well as the selection.
std::vector<std::string> ids(const db::PaginatedResult<Relation>& page) {
  std::vector<std::string> out;
  for (const auto& r : page.items) out.push_back(r.id);
  return out;
}

TEST(RelationRepository, InsertAndGetWithBankAccounts) {
  CompanyDatabase db;
  auto& pool = db.pool();
  // An unknown id is no error: the call succeeds and the star yields an empty optional, which is
  // what is false here.
  EXPECT_FALSE(*get_relation(pool, "acme", "R1"));

  auto r = relation("R1", "Oakwood Supplies");
  r.contact = "Jan";
  r.email = "info@oakwood.nl";
  r.tax_ident = "NL001234567B01";
  r.postal_address = Address{"Postbus 1", "Utrecht", "3500AA", "NL"};
  r.bank_accounts = {BankAccount{"NL91ABNA0417164300", "ABNANL2A"},
                     BankAccount{"NL20INGB0001234567", std::nullopt}};
  ASSERT_TRUE(insert_relation(pool, r));
  auto got = *get_relation(pool, "acme", "R1");
  ASSERT_TRUE(got);
  // The order in which accounts come back is not part of the expectation, so both sides are sorted
  // by number first. The loaded list is then overwritten with the original one, which lets a
  // single comparison of the whole record check the remaining fields.
  auto sorted = [](std::vector<BankAccount> v) {
    std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.account_nr < b.account_nr; });
    return v;
  };
  EXPECT_EQ(sorted(got->bank_accounts), sorted(r.bank_accounts));
  got->bank_accounts = r.bank_accounts;
  EXPECT_EQ(*got, r);
  EXPECT_TRUE(*relation_exists(pool, "acme", "R1"));
  // Ids are compared case-sensitively here, unlike in the list search, where "oak" also finds
  // "OAK-01".
  EXPECT_FALSE(*relation_exists(pool, "acme", "r1"));
  EXPECT_EQ(load_bank_accounts(pool, "acme", "R1")->size(), 2u);
}

TEST(RelationRepository, AFailedInsertLeavesNothing) {
  CompanyDatabase db;
  auto& pool = db.pool();
  auto r = relation("R1", "Oakwood");
  // The same number twice within one relation breaks the uniqueness rule, even though the bank
  // differs. Both tables must then be empty: a relation row without its accounts would mean the
  // insert was not one unit.
  r.bank_accounts = {BankAccount{"NL01", std::nullopt}, BankAccount{"NL01", "X"}};
  auto refused = insert_relation(pool, r);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("UNIQUE constraint failed"), std::string::npos);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relations"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relation_bank_accounts"), 0);

  ASSERT_TRUE(insert_relation(pool, relation("R1", "Oakwood")));
  auto dup = insert_relation(pool, relation("R1", "Ander"));
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().text().find("UNIQUE constraint failed"), std::string::npos);
  EXPECT_EQ((*get_relation(pool, "acme", "R1"))->name, "Oakwood");
  // Uniqueness of an id holds per company: R1 is taken within "acme" but still free for "other".
  auto elsewhere = relation("R1", "Elders");
  elsewhere.company_id = "other";
  EXPECT_TRUE(insert_relation(pool, elsewhere));
}

TEST(RelationRepository, UpdateReplacesColumnsAndBankAccounts) {
  CompanyDatabase db;
  auto& pool = db.pool();
  auto r = relation("R1", "Oakwood");
  r.postal_address = Address{"Postbus 1", "Utrecht", "3500AA", "NL"};
  r.bank_accounts = {BankAccount{"A", std::nullopt}, BankAccount{"B", std::nullopt}};
  ASSERT_TRUE(insert_relation(pool, r));
  // Backdates both stamps, since an insert and an update within the same second could otherwise
  // carry equal times. The update must keep the old created_at and move updated_at away from it.
  db.exec(
      "UPDATE relations SET created_at = '2000-01-01 00:00:00', updated_at = "
      "'2000-01-01 00:00:00'");

  auto changed = relation("R1", "Oakwood BV", "Zeist");
  // From {A, B} to {B, C}: A must go, B must gain its bank and C must appear, so neither appending
  // nor skipping known numbers would pass.
  changed.bank_accounts = {BankAccount{"B", "bank"}, BankAccount{"C", std::nullopt}};
  ASSERT_TRUE(update_relation(pool, changed));
  auto got = **get_relation(pool, "acme", "R1");
  EXPECT_FALSE(got.postal_address);
  // Counted in SQL because reading looks at the street alone to decide whether there is a postal
  // address. A city or country left behind would stay invisible in the loaded record.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relations WHERE postal_address_street IS NULL AND "
                     "postal_address_city IS NULL AND postal_address_postal_code IS NULL AND "
                     "postal_address_country IS NULL"),
            1);
  EXPECT_EQ(got.street_address.city, "Zeist");
  std::sort(got.bank_accounts.begin(), got.bank_accounts.end(),
            [](auto& a, auto& b) { return a.account_nr < b.account_nr; });
  EXPECT_EQ(got.bank_accounts, changed.bank_accounts);
  EXPECT_EQ(db.text("SELECT created_at FROM relations"), "2000-01-01 00:00:00");
  EXPECT_NE(db.text("SELECT updated_at FROM relations"), "2000-01-01 00:00:00");

  // An empty list means no accounts, not "leave them as they are": a caller that updates without
  // loading them first removes them.
  changed.bank_accounts.clear();
  ASSERT_TRUE(update_relation(pool, changed));
  EXPECT_TRUE(load_bank_accounts(pool, "acme", "R1")->empty());

  // An id that does not exist: without bank accounts nothing happens, with them the foreign
  // key refuses and nothing is stored.
  auto ghost = relation("R9", "Niemand");
  ASSERT_TRUE(update_relation(pool, ghost));
  ghost.bank_accounts = {BankAccount{"Z", std::nullopt}};
  auto refused = update_relation(pool, ghost);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("FOREIGN KEY constraint failed"), std::string::npos);
  // The accounts of R1 were cleared above, so zero shows that the refused account Z was not stored
  // either.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relation_bank_accounts"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relations"), 1);
}

TEST(RelationRepository, DeleteIsRefusedWhileLinesUseTheRelation) {
  CompanyDatabase db;
  auto& pool = db.pool();
  auto r = relation("R1", "Oakwood");
  r.bank_accounts = {BankAccount{"A", std::nullopt}};
  ASSERT_TRUE(insert_relation(pool, r));
  const testing::SeedLine line{.account = "1300", .amount = "1", .relation = "R1"};
  // One booking with three lines on the same relation: the message must say 3, as it counts lines
  // and not bookings.
  testing::seed_booking(pool, {.id = 1, .date = "2024-01-01", .lines = {line, line, line}});
  auto refused = delete_relation(pool, "acme", "R1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Validation error: Cannot delete relation 'R1': 3 transaction lines reference it");
  EXPECT_EQ(load_bank_accounts(pool, "acme", "R1")->size(), 1u);

  // The lines have to disappear together with their booking, or the delete that follows would
  // still be refused.
  db.exec("DELETE FROM transactions");
  ASSERT_TRUE(delete_relation(pool, "acme", "R1"));
  EXPECT_FALSE(*relation_exists(pool, "acme", "R1"));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM relation_bank_accounts"), 0);
  // Deleting an id that is already gone succeeds at this level. A caller that wants a not-found
  // answer has to test for existence first.
  EXPECT_TRUE(delete_relation(pool, "acme", "R1"));
}

TEST(RelationRepository, ListPagesSearchesAndSorts) {
  CompanyDatabase db;
  auto& pool = db.pool();
  // Three digits make text order equal number order: C009 comes before C010, whereas "Klant 10"
  // would sort before "Klant 2". The page limits below rely on that.
  for (int i = 1; i <= 120; ++i) {
    auto r = relation(fmt::format("C{:03}", i), fmt::format("Klant {}", i));
    if (i == 60) r.bank_accounts = {BankAccount{"NL60", std::nullopt}};
    ASSERT_TRUE(insert_relation(pool, r));
  }
  auto page = list_relations(pool, "acme", std::nullopt, ListParams{.page = 2, .per_page = 50});
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->total, 120);
  ASSERT_EQ(page->items.size(), 50u);
  // Page 2 at 50 per page skips 50 rows and so runs from C051 to C100. Index 9 is therefore C060,
  // the one relation with an account, and its neighbour C061 must not pick that account up.
  EXPECT_EQ(page->items.front().id, "C051");
  EXPECT_EQ(page->items.back().id, "C100");
  EXPECT_EQ(page->items[9].bank_accounts, (std::vector<BankAccount>{{"NL60", std::nullopt}}));
  EXPECT_TRUE(page->items[10].bank_accounts.empty());
  // A page size of zero and a page past the end (four pages of 50 already exceed 120 rows) are
  // valid requests: no items, but still the full total.
  for (auto params :
       {ListParams{.page = 1, .per_page = 0}, ListParams{.page = 5, .per_page = 50}}) {
    auto empty = list_relations(pool, "acme", std::nullopt, params);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items.empty());
    EXPECT_EQ(empty->total, 120);
  }
}

TEST(RelationRepository, ListFindsTheBankAccountsOfIdsWithAnyCharacters) {
  CompanyDatabase db;
  auto& pool = db.pool();
  // Quotes, a backslash, control characters, a comma and a byte that is not valid UTF-8 would each
  // upset a list of ids pasted together as text. The letters after \x01 and \xff are no hex
  // digits, so those escapes end where they should.
  const std::vector<std::string> odd = {"a\"b", "c\\d", "e\tf", "g\x01h", "i\xffj", "k'l", "m,n"};
  for (std::size_t i = 0; i < odd.size(); ++i) {
    auto r = relation(odd[i], "Klant");
    r.bank_accounts = {BankAccount{fmt::format("NL{:02}", i), std::nullopt}};
    ASSERT_TRUE(insert_relation(pool, r));
  }
  auto page = list_relations(pool, "acme", std::nullopt, ListParams{.page = 1, .per_page = 50});
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->items.size(), odd.size());
  for (const auto& r : page->items) {
    // Account numbers follow the position in the list above, so each relation is looked up by id
    // and the sort order of these bytes does not matter.
    const auto at = std::find(odd.begin(), odd.end(), r.id);
    ASSERT_NE(at, odd.end());
    EXPECT_EQ(r.bank_accounts,
              (std::vector<BankAccount>{{fmt::format("NL{:02}", at - odd.begin()), std::nullopt}}))
        << r.id;
  }
}

TEST(RelationRepository, ListSearchAndSortWhitelist) {
  CompanyDatabase db;
  auto& pool = db.pool();
  // Chosen so that the three orders differ: by id OAK-01, R1, R2; by name R2, OAK-01, R1; by city
  // OAK-01, R2, R1. A wrong sort column therefore shows up in the result.
  ASSERT_TRUE(insert_relation(pool, relation("R1", "Oakwood Supplies", "Zwolle")));
  ASSERT_TRUE(insert_relation(pool, relation("OAK-01", "Bakker", "Amsterdam")));
  ASSERT_TRUE(insert_relation(pool, relation("R2", "Aap", "Breda")));

  using V = std::vector<std::string>;
  struct Case {
    std::string name;
    std::optional<std::string> search;
    ListParams params;
    V expected;
  };
  // "oak" matches one relation by id and another by name. An unknown sort key falls back to the id
  // but keeps its direction, so "street_address_city" with "desc" gives R2, R1, OAK-01, where
  // sorting by city would start with R1. Only lower-case "desc" descends; "DESC" counts as
  // ascending.
  const std::vector<Case> cases = {
      {"search name and id", "oak", {}, {"OAK-01", "R1"}},
      {"empty search finds all", "", {}, {"OAK-01", "R1", "R2"}},
      {"quote in a search is only text", "' OR ''='", {}, {}},
      {"city", std::nullopt, {.sort_by = "city"}, {"OAK-01", "R2", "R1"}},
      {"column name is no key",
       std::nullopt,
       {.sort_by = "street_address_city", .sort_dir = "desc"},
       {"R2", "R1", "OAK-01"}},
      {"Name with a capital sorts by id",
       std::nullopt,
       {.sort_by = "Name"},
       {"OAK-01", "R1", "R2"}},
      {"name descending",
       std::nullopt,
       {.sort_by = "name", .sort_dir = "desc"},
       {"R1", "OAK-01", "R2"}},
      {"DESC ascends",
       std::nullopt,
       {.sort_by = "name", .sort_dir = "DESC"},
       {"R2", "OAK-01", "R1"}},
  };
  for (const auto& c : cases) {
    auto page = list_relations(pool, "acme", c.search, c.params);
    ASSERT_TRUE(page) << c.name << ": " << page.error().text();
    EXPECT_EQ(ids(*page), c.expected) << c.name;
    // The total follows the search: it counts the matches, not all relations of the company.
    EXPECT_EQ(page->total, static_cast<std::int64_t>(c.expected.size())) << c.name;
  }
}

}  // namespace
}  // namespace korvanta::relations::storage
