// Chart-of-accounts template packs read from a pack file's text, and written back as the detail
// route answers them.

#include "coa_templates/template_pack.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace korvanta::coa_templates {
namespace {

// One member per line, so that a test can replace a member's value.
const std::string kPack = R"({
  "schema_version": "1.0",
  "id": "bouw",
  "name": {"nl": "Bouw / installatie"},
  "description": ["Voor aannemers", "For contractors"],
  "icon": null,
  "country": "NL",
  "tax_year_min": 2024,
  "accounts": [{"id": "10000", "description": {"nl": "Kas"}, "account_type": "Balance", "category": "Liquide middelen", "note": 1}, ["40000", {"nl": "Inkoop"}, "ProfitLoss"]],
  "journals": [{"id": "MEMO", "description": "Memoriaal", "journal_type": "Memorial"}, ["BANK", "Bank", "Bank"]],
  "extends": null
}
)";

// The value goes in as raw JSON, so a caller brings its own quotes: 2024.5 becomes a number,
// "\"2024\"" a string. The member must occur in kPack, since the result of the search is not
// checked.
std::string pack_with(std::string_view member, std::string_view value) {
  std::string p = kPack;
  // The 4 counts the two quotes, the colon and the space around the name: for tax_year_min that is
  // 12 + 4 = 16 characters, which puts start on the 2 of 2024. The first match wins, so "id" and
  // "description" mean the pack's own members, not those of an account or journal.
  const auto start = p.find("\"" + std::string(member) + "\": ") + member.size() + 4;
  const auto line_end = p.find('\n', start);
  // The comma that ends the line stays outside the replaced range, or the next member would no
  // longer parse. The last member, extends, has none and is replaced up to the line break.
  const auto end = p[line_end - 1] == ',' ? line_end - 1 : line_end;
  return p.replace(start, end - start, value);
}

// Folds both outcomes into one string, so that accepted and refused texts can share a table. A
// pack that reads gives "read" whatever it holds.
std::string answer(const std::string& text) {
  auto p = read_pack(text);
  return p ? "read" : p.error().message;
}

TEST(TemplatePack, ReadsAPackAndWritesItBackForTheDetailRoute) {
  // kPack mixes both notations on purpose: members by name in objects and by position in arrays.
  auto p = read_pack(kPack);
  ASSERT_TRUE(p) << p.error().text();
  // An array fills the fields in order and may stop early: two texts set nl and en, and the other
  // two languages stay empty.
  EXPECT_EQ(p->description, (I18nString{"Voor aannemers", "For contractors", {}, {}}));
  // kPack has no branches member; a missing list reads as an empty one.
  EXPECT_TRUE(p->branches.empty());
  EXPECT_EQ(p->accounts[0].category, "Liquide middelen");
  // The second account is an array of three elements, so the optional fields after account_type
  // are left unset.
  EXPECT_FALSE(p->accounts[1].default_vat_code);
  EXPECT_EQ(p->journals[1], (TemplateJournal{"BANK", "Bank", "Bank"}));
  const std::string written = json::to_text(*p);
  // Comparing the whole text pins the member order too. Arrays come back as objects, the unknown
  // "note" is gone, and unset members such as icon are left out, while empty lists are still
  // written as [].
  EXPECT_EQ(written,
            R"({"schema_version":"1.0","id":"bouw","name":{"nl":"Bouw / installatie"},)"
            R"("description":{"nl":"Voor aannemers","en":"For contractors"},"country":"NL",)"
            R"("tax_year_min":2024,"branches":[],"accounts":[{"id":"10000","description":)"
            R"({"nl":"Kas"},"account_type":"Balance","category":"Liquide middelen"},)"
            R"({"id":"40000","description":{"nl":"Inkoop"},"account_type":"ProfitLoss"}],)"
            R"("journals":[{"id":"MEMO","description":"Memoriaal","journal_type":"Memorial"},)"
            R"({"id":"BANK","description":"Bank","journal_type":"Bank"}],"default_widgets":[]})");
  // Reading the written text again shows that leaving out nulls and naming the positional fields
  // loses nothing the struct holds.
  auto back = read_pack(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *p);
}

TEST(TemplatePack, RefusesAsTheReaderRulesSay) {
  // In an "invalid length" message the number is the position of the first required element that
  // is lacking, not always the count given. The pack of four elements reports 5: icon, at position
  // 4 counted from zero, may be absent, but country, at 5, may not. Where several fields are
  // missing, the first in order is named. A field given twice is refused even when both values are
  // null, and names are case-sensitive, so "Name" leaves `name` missing.
  const std::pair<std::string, std::string> rows[] = {
      {answer(pack_with("name", R"("Bouw / installatie")")),
       "invalid type: string \"Bouw / installatie\", expected struct I18nString"},
      {answer(pack_with("name", R"({"en": "Construction"})")), "missing field `nl`"},
      {answer(pack_with("name", R"({"nl": "a", "nl": "b"})")), "duplicate field `nl`"},
      {answer(pack_with("name", "[]")),
       "invalid length 0, expected struct I18nString with 4 elements"},
      {answer(pack_with("tax_year_min", "2024.5")),
       "invalid type: floating point `2024.5`, expected i32"},
      {answer(pack_with("tax_year_min", "\"2024\"")),
       "invalid type: string \"2024\", expected i32"},
      {answer(pack_with("tax_year_min", "-3")), "read"},
      {answer(pack_with("journals", "null")), "invalid type: null, expected a sequence"},
      {answer(pack_with("journals", R"({"id": "MEMO"})")),
       "invalid type: map, expected a sequence"},
      {answer(pack_with("journals", "[]")), "read"},
      {answer(pack_with(
           "journals",
           R"([{"id": "MEMO", "description": {"nl": "Memoriaal"}, "journal_type": "Memorial"}])")),
       "invalid type: map, expected a string"},
      {answer(
           pack_with("journals", R"([{"id": "MEMO", "description": "M", "journal_type": null}])")),
       "invalid type: null, expected a string"},
      {answer(pack_with("journals", R"([{"description": "M"}])")), "missing field `id`"},
      {answer(pack_with("journals",
                        R"([{"id": "A", "id": "A", "description": "M", "journal_type": "Cash"}])")),
       "duplicate field `id`"},
      {answer(pack_with("journals", R"([["MEMO", "Memoriaal"]])")),
       "invalid length 2, expected struct TemplateJournal with 3 elements"},
      {answer(pack_with("journals", R"([["MEMO", "Memoriaal", "Memorial", "Bank"]])")),
       "trailing characters"},
      {answer(pack_with("journals", R"([["MEMO", "Memoriaal", "Memorial"],])")), "trailing comma"},
      {answer(pack_with("journals", R"([7])")),
       "invalid type: integer `7`, expected struct TemplateJournal"},
      {answer(pack_with("accounts",
                        R"([{"id": "10000", "description": "Kas", "account_type": "Balance"}])")),
       "invalid type: string \"Kas\", expected struct I18nString"},
      {answer(pack_with("accounts", R"([{"description": {"nl": "Kas"}}])")), "missing field `id`"},
      {answer(pack_with("accounts", R"([["10000", {"nl": "Kas"}]])")),
       "invalid length 2, expected struct TemplateAccount with 7 elements"},
      {answer(pack_with(
           "accounts",
           R"([{"id":"4","description":{"nl":"I"},"account_type":"Asset","default_vat_code":null,"default_vat_code":null}])")),
       "duplicate field `default_vat_code`"},
      {answer(kPack + "{}"), "trailing characters"},
      {answer(R"(["1.0","bouw",{"nl":"B"},{"nl":"b"}])"),
       "invalid length 5, expected struct Template with 13 elements"},
      {answer(R"(["1.0","bouw",{"nl":"B"},{"nl":"b"},null,"NL",null])"),
       "invalid length 8, expected struct Template with 13 elements"},
      {answer(R"(["1.0","bouw",{"nl":"B"},{"nl":"b"},null,"NL",null,[],[],[]])"), "read"},
      {answer(R"({"schema_version":"1.0","id":"x","Name":{"nl":"B"}})"), "missing field `name`"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every row that differs.
  for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace korvanta::coa_templates
