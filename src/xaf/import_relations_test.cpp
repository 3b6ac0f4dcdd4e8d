// The packed relation list gives back each relation as it was put in, by position and in order.

#include <gtest/gtest.h>

#include "xaf/import_data.h"

namespace korvanta::xaf {
namespace {

TEST(XafImportRelations, GivesBackEachRelationAsPutIn) {
  XafImportRelation bare;
  bare.id = "R1";

  XafImportRelation full;
  full.id = "R2";
  full.name = "Klant BV";
  full.street_address = {"Straat 1", "Utrecht", "1234 AB", "NL"};
  full.contact = "A. de Vries";
  full.telephone = "030";
  full.fax = "";  // present but empty is not absent
  full.email = "a@example.nl";
  full.website = "example.nl";
  full.commerce_nr = "123";
  full.tax_registration_country = "NL";
  full.tax_ident = "NL1B01";
  full.postal_address = relations::Address{"Postbus 1", "", "", ""};
  full.bank_accounts = {{"NL01BANK", "BANKNL2A"}, {"NL02BANK", std::nullopt}, {"", ""}};

  // Texts of 127, 128 and 20 000 bytes take one, two and three bytes for their length.
  XafImportRelation long_texts;
  long_texts.id = std::string(127, 'i');
  long_texts.name = std::string(128, 'n');
  long_texts.website = std::string(20000, 'w');
  long_texts.postal_address = relations::Address{};

  XafImportRelation last;
  last.id = "R4";
  last.email = "\xC3\xA9";
  last.bank_accounts = {{"NL03", std::nullopt}};

  const std::vector<XafImportRelation> in = {bare, full, long_texts, last, bare};
  XafImportRelations list;
  EXPECT_TRUE(list.empty());
  for (const auto& r : in) list.push_back(r);
  ASSERT_EQ(list.size(), in.size());
  std::vector<XafImportRelation> iterated;
  for (const auto& r : list) iterated.push_back(r);
  EXPECT_EQ(iterated, in);
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(list[i], in[i]) << i;
}

}  // namespace
}  // namespace korvanta::xaf
