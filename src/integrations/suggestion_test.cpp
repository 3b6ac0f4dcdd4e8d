/*
 * Pins the stored form of a suggestion: the exact text written, that it reads back equal, and
 * which other texts the reader accepts or refuses.
 */
#include "integrations/suggestion.h"

#include <gtest/gtest.h>

namespace korvanta::integrations {
namespace {

TEST(Suggestion, WrittenCompactAndReadBack) {
  SuggestedBooking s{"2025-03-04", "Mollie tr_1",
                     {{"1100", *core::Decimal::parse("12.50"), core::Decimal{0}, "in", std::nullopt,
                       std::nullopt, std::nullopt},
                      {"8000", core::Decimal{0}, *core::Decimal::parse("12.50"), "uit", "rel_1", "42", "F-7"}},
                     {}};
  const std::string text = suggestion_to_json(s);
  // Compared as a whole, so member order counts too. Amounts are strings, and the first line's
  // unset optionals leave no member behind, not even a null.
  EXPECT_EQ(text,
            R"({"date":"2025-03-04","description":"Mollie tr_1","lines":[{"account_id":"1100",)"
            R"("debit":"12.50","credit":"0","description":"in"},{"account_id":"8000","debit":"0",)"
            R"("credit":"12.50","description":"uit","relation_id":"rel_1",)"
            R"("matched_transaction_id":"42","invoice_ref":"F-7"}],"issues":[]})");
  EXPECT_EQ(read_suggestion(text), s);

  struct Case {
    std::string text;
    bool readable;
  };
  // An amount must be a string, a repeated or missing required member is refused, and an array is
  // read by position, its optional tail left off. The unknown member must pass, since with_links
  // adds members the suggestion's schema does not name.
  for (const Case& c : std::vector<Case>{
           {R"({"date":"d","description":"x","lines":[{"account_id":"1","debit":"1.5E2","credit":"0","description":""}],"issues":[]})", true},
           {R"({"date":"d","description":"x","lines":[{"account_id":"1","debit":150,"credit":"0","description":""}],"issues":[]})", false},
           {R"(["d","x",[],[]])", true},
           {R"({"date":"d","description":"x","lines":[],"issues":[],"extra":1})", true},
           {R"({"date":"d","date":"e","description":"x","lines":[],"issues":[]})", false},
           {R"({"date":"d","description":"x","lines":[]})", false},
           {"not json", false},
       })
    EXPECT_EQ(read_suggestion(c.text).has_value(), c.readable) << c.text;
  // Exponent notation has to keep its value, not merely be accepted: 1.5E2 is 1.5 times 100.
  auto sci = read_suggestion(
      R"({"date":"d","description":"x","lines":[{"account_id":"1","debit":"1.5E2","credit":"0","description":""}],"issues":[]})");
  ASSERT_TRUE(sci);
  EXPECT_EQ(sci->lines[0].debit, core::Decimal{150});
}

}  // namespace
}  // namespace korvanta::integrations
