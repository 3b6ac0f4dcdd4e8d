// A booking template's stored lines: the text the save route writes, read back through a real
// database file, and the faults of the reader.

#include "templates/template_line.h"

#include <gtest/gtest.h>

#include "testing/database.h"

namespace korvanta::templates {
namespace {

// GoogleTest builds a new fixture object for each test, so rows written by one test are not there
// for the next.
class StoredLines : public ::testing::Test {
 protected:
  // Comes with the companies acme and other already inserted, which is why the test below can name
  // acme without adding it.
  testing::CompanyDatabase db;
};

TEST_F(StoredLines, RoundTripThroughTheDatabase) {
  const db::Pool& pool = db.pool();
  // The first line has an amount and no relation, the second a relation and no amount, so both
  // optional members are covered once as text and once as null.
  const std::vector<TemplateLine> lines = {{"4300", "Huur", "1250.00", "Debit", {}},
                                           {"1600", "Huur", {}, "Credit", "rel-1"}};
  const std::string text = lines_text(lines);
  // Pins the exact text: an empty optional is written as null, not left out, and the members
  // follow the order of the schema.
  EXPECT_EQ(
      text,
      R"([{"account_id":"4300","description":"Huur","amount":"1250.00","debit_credit":"Debit",)"
      R"("relation_id":null},{"account_id":"1600","description":"Huur","amount":null,)"
      R"("debit_credit":"Credit","relation_id":"rel-1"}])");
  ASSERT_TRUE(pool.execute(
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', "
      "'MEMO', 'Memoriaal', 'Memorial')"));
  ASSERT_TRUE(pool.execute(
      "INSERT INTO booking_templates (id, company_id, name, journal_id, lines) VALUES ('t1', "
      "'acme', 'Huur', 'MEMO', ?1)",
      {text}));
  auto back = read_lines(*db.text("SELECT lines FROM booking_templates WHERE id = 't1'"));
  ASSERT_TRUE(back) << back.error().text();
  // An empty optional has to come back empty; an empty string in its place would make the lines
  // unequal.
  EXPECT_EQ(*back, lines);
}

TEST(TemplateLines, ReaderFaults) {
  // Folds success and failure into one string, so a single table can hold both kinds of outcome.
  auto answer = [](const char* text) {
    auto v = read_lines(text);
    return v ? "read " + std::to_string(v->size()) : v.error().message;
  };
  // A line may also be given as an array of its five members in schema order. The second row mixes
  // both forms: its object leaves out the optional members, carries the unknown vat_code and has
  // "D" as its side, and is still read, since the side is not checked here.
  const std::pair<const char*, std::string> rows[] = {
      {"[]", "read 0"},
      {R"([["4300", "Huur", null, "Debit", null], {"account_id":"1","description":"d",)"
       R"("debit_credit":"D","vat_code":"21"}])",
       "read 2"},
      {R"([["4300", "Huur", null, "Debit"]])",
       "invalid length 4, expected struct TemplateLine with 5 elements"},
      {R"([{"account_id":"1","description":"d","amount":50,"debit_credit":"Debit"}])",
       "invalid type: integer `50`, expected a string"},
      {R"([{"account_id":"1","account_id":"2","description":"d","debit_credit":"Debit"}])",
       "duplicate field `account_id`"},
      {R"([{"account_id":"1","description":"d"}])", "missing field `debit_credit`"},
      {R"({"account_id":"1"})", "invalid type: map, expected a sequence"},
      {"[] []", "trailing characters"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(answer(text), expected) << text;
}

}  // namespace
}  // namespace korvanta::templates
