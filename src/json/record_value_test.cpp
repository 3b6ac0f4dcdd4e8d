// Records read from an already parsed value, and the description of enumerations and unions.

#include <gtest/gtest.h>

#include "json/samples_test.h"

namespace korvanta::json {
namespace {

TEST(RecordFromValue, ReadsLikeTextWithEnumerationsJudgedAsParsedValues) {
  using J = nlohmann::ordered_json;
  // An enumeration may arrive as an object with a single key whose value is null; side uses that
  // form and journal_type the plain string, and both must be accepted.
  auto journal =
      read_value<Journal>(J::parse(R"({"side":{"Credit":null},"journal_type":"Bank","id":"B"})"));
  ASSERT_TRUE(journal) << journal.error().text();
  EXPECT_EQ(journal->side, DebitCredit::Credit);
  EXPECT_EQ(journal->journal_type, JournalType::Bank);

  // Success yields the word "read", so an input accepted by mistake shows up as a failed
  // comparison instead of an access to an error that is not there.
  auto message = [](const char* v) {
    auto j = read_value<Journal>(J::parse(v));
    return j ? std::string("read") : j.error().path_text() + ": " + j.error().message;
  };
  EXPECT_EQ(message(R"({"id":"B","journal_type":1})"),
            "journal_type: invalid type: integer `1`, expected string or map");
  EXPECT_EQ(message(R"({"id":"B","journal_type":{"Bank":null,"Cash":null}})"),
            "journal_type: invalid value: map, expected map with a single key");
  // Names are matched case-sensitively: bank is refused although Bank is declared.
  EXPECT_EQ(message(R"({"id":"B","journal_type":"bank"})"),
            "journal_type: unknown variant `bank`, expected one of `Opening`, `Purchase`, "
            "`Sales`, `Bank`, `Cash`, `Memorial`");
  // The expected text starts with a colon because path_text() is empty: an absent member has no
  // position of its own, so the fault belongs to the record.
  EXPECT_EQ(message(R"({"id":"B"})"), ": missing field `journal_type`");
  // The same number read from text is a syntax fault.
  auto text = read_whole<Journal>(R"({"id":"B","journal_type":1})");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().cls, FaultClass::Syntax);
  EXPECT_EQ(text.error().message, "expected value");
}

TEST(RecordDescription, EnumerationsAndUnions) {
  EXPECT_EQ(describe<Severity>(), "enum Severity: info, warning, critical");
  // An alternative is headed by its wire tag (journal), then its declared record name (Journal).
  // The count switches between "element" and "elements".
  EXPECT_EQ(describe<RuleTrigger>(),
            "internally tagged enum RuleTrigger with 2 variants\n"
            "  journal: struct variant RuleTrigger::Journal with 1 element\n"
            "    journal_id: a string, required\n"
            "  amount_over: struct variant RuleTrigger::AmountOver with 2 elements\n"
            "    amount: a Decimal type representing a fixed-point number, required\n"
            "    side: a string, required");
}

}  // namespace
}  // namespace korvanta::json
