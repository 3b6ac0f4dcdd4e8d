// The row declarations of relations and their bank accounts, and the relation's own check.
#include "relations/relation.h"

#include <gtest/gtest.h>

#include "testing/rows.h"

namespace korvanta::relations {
namespace {

using testing::make_row;
using testing::null;
using testing::text;
using testing::with;

// A complete row that reads without error; tests swap a single column through with(), so a
// different outcome can be traced to that column. The four postal columns are null, and bank
// accounts have no column here because they are rows of their own.
const testing::Columns kRelation = {{"company_id", text("acme")},
                                        {"id", text("R1")},
                                        {"name", text("Oakwood")},
                                        {"contact", null},
                                        {"telephone", null},
                                        {"fax", null},
                                        {"email", text("a@b.nl")},
                                        {"website", null},
                                        {"commerce_nr", null},
                                        {"tax_registration_country", text("NL")},
                                        {"tax_ident", null},
                                        {"street_address_street", text("Dorpsstraat 1")},
                                        {"street_address_city", text("Utrecht")},
                                        {"street_address_postal_code", text("3511AA")},
                                        {"street_address_country", text("NL")},
                                        {"postal_address_street", null},
                                        {"postal_address_city", null},
                                        {"postal_address_postal_code", null},
                                        {"postal_address_country", null}};

// The street column alone decides whether there is a postal address, so a null street and an empty
// street must stay distinct.
TEST(RelationRecords, PostalAddressExistsExactlyWhenItsStreetIsSet) {
  // The city is set but the street is null: no postal address results, and the city is dropped
  // without an error.
  auto none =
      db::read_row<Relation>(make_row(with(kRelation, "postal_address_city", text("Amsterdam"))));
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_FALSE(none->postal_address);
  EXPECT_EQ(none->street_address, (Address{"Dorpsstraat 1", "Utrecht", "3511AA", "NL"}));
  EXPECT_EQ(none->email, "a@b.nl");
  // Reading the row alone leaves the account list empty; whoever needs the accounts has to load
  // them separately.
  EXPECT_TRUE(none->bank_accounts.empty());

  // An empty street is still a value, so the address exists, and its three null parts are read as
  // empty strings.
  auto empty = db::read_row<Relation>(make_row(with(kRelation, "postal_address_street", text(""))));
  ASSERT_TRUE(empty) << empty.error().text();
  ASSERT_TRUE(empty->postal_address);
  EXPECT_EQ(*empty->postal_address, (Address{"", "", "", ""}));

  // The street address is required and gets no such leniency: without its city the whole read
  // fails with a Storage error.
  auto missing_city = db::read_row<Relation>(make_row(with(kRelation, "street_address_city", {})));
  ASSERT_FALSE(missing_city);
  EXPECT_TRUE(missing_city.error().is<core::DomainError::Storage>());

  auto account = db::read_row<BankAccount>(
      make_row({{"account_nr", text("NL91ABNA0417164300")}, {"bank_id", null}}));
  ASSERT_TRUE(account) << account.error().text();
  EXPECT_EQ(*account, (BankAccount{"NL91ABNA0417164300", std::nullopt}));
}

// Pins the order of the checks as well as their texts, since only the first failure is reported.
TEST(RelationRecords, ValidateNeedsANameThenAnId) {
  struct Case {
    std::string name, id;
    std::optional<std::string> error;
  };
  // In the first row both fields are blank and the name error wins. Blank goes beyond ASCII: a
  // no-break space (U+00A0) and an ideographic space (U+3000) count as whitespace too, so a name
  // made of them is refused.
  const std::vector<Case> cases = {
      {"   ", "", "Validation error: Relation name cannot be empty"},
      {"\u00a0", "R1", "Validation error: Relation name cannot be empty"},
      {"\u3000\t", "R1", "Validation error: Relation name cannot be empty"},
      {"A", "\t", "Validation error: Relation ID cannot be empty"},
      {"A", "R1", std::nullopt},
  };
  for (const auto& c : cases) {
    // Only name and id are filled in, so the passing row also shows that validate() does not ask
    // for a company, a country or an address.
    Relation r;
    r.name = c.name;
    r.id = c.id;
    auto v = r.validate();
    if (c.error) {
      ASSERT_FALSE(v) << c.name;
      EXPECT_EQ(v.error().text(), *c.error);
    } else {
      EXPECT_TRUE(v) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvanta::relations
