// Writers of response records: member order, null versus left out, decimal scale, enumeration
// names, union tags, and the description text of each declaration.

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/error.h"
#include "json/samples_test.h"
#include "json/writer.h"

namespace korvanta::json {
namespace {

// A valid line with its three optional members left empty, for tests to fill as needed. The
// dereferences hold because the date and the amount are valid constants.
Line line() {
  Line l;
  l.line_nr = 1;
  l.account_id = "1000";
  l.effective_date = *core::Date::from_ymd(2024, 3, 1);
  l.amount = *core::Decimal::parse("1250.00");
  l.debit_credit = DebitCredit::Credit;
  return l;
}

TEST(RecordWriter, AbsentMembersAreNullOrLeftOutAsDeclared) {
  Line l = line();
  // The same absence gives two results: doc_ref and relation_id are null, while base_amount is
  // missing, as its schema entry ends in omit().
  EXPECT_EQ(to_text(l),
            R"({"line_nr":1,"account_id":"1000","doc_ref":null,"effective_date":"2024-03-01",)"
            R"("amount":"1250.00","debit_credit":"Credit","relation_id":null})");
  l.doc_ref = "F-1";
  l.relation_id = "R";
  l.base_amount = *core::Decimal::parse("-0.50");
  EXPECT_EQ(to_text(l),
            R"({"line_nr":1,"account_id":"1000","doc_ref":"F-1","effective_date":"2024-03-01",)"
            R"("amount":"1250.00","debit_credit":"Credit","relation_id":"R","base_amount":"-0.50"})");
}

TEST(RecordWriter, ValueWriterKeepsDeclarationOrder) {
  // The quotes and the line break in the description make the two writers agree on escaping too.
  Booking b{"MEMO", "d \"q\"\n", {line()}, std::nullopt};
  auto value = to_json(b);
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  // company_id is empty and declared with omit(), so three keys remain of four.
  EXPECT_EQ(keys, (std::vector<std::string>{"journal_id", "description", "lines"}));
  // The value and the compact text are the same JSON.
  EXPECT_EQ(value.dump(), to_text(b));
  EXPECT_EQ(value["lines"][0]["amount"], "1250.00");
}

// CreditDebit::Credit and DebitCredit::Debit are both number 0 in their own enumeration, yet their
// names differ, so the lookup must go by type.
TEST(RecordWriter, EnumerationsByNameNeverByNumber) {
  EXPECT_EQ(name_of(CreditDebit::Credit), "Credit");
  EXPECT_EQ(name_of(DebitCredit::Debit), "Debit");
  EXPECT_EQ(to_text(Severity::Warning), R"("warning")");
}

TEST(RecordWriter, UnionsWriteTheTagFirst) {
  Rule r{"big", TriggerAmountOver{*core::Decimal::parse("5000.00"), "debit"}};
  // The tag is written as the member "type" ahead of the alternative's own members, within the
  // same object.
  EXPECT_EQ(to_text(r),
            R"({"name":"big","trigger":{"type":"amount_over","amount":"5000.00","side":"debit"}})");
  // What is written reads back to the same record.
  auto back = read_whole<Rule>(to_text(r));
  // An ASSERT, since back is dereferenced below and a failed read holds no record.
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(std::get<TriggerAmountOver>(back->trigger).amount.to_string(), "5000.00");
}

TEST(RecordWriter, FloatsAndFreeJson) {
  // The factor 3.0 keeps its fraction in the text, so a double stays recognisable as one and is
  // not written as 3.
  Numbers n{7, -3, 4, 5, 6, 3.0, true};
  EXPECT_EQ(to_text(n),
            R"({"rate":7,"year":-3,"page":4,"id":5,"count":6,"factor":3.0,"flag":true})");
  // 0.1 has no exact binary form, so this checks that the text writer picks the same digits as
  // nlohmann's dump.
  n.factor = 0.1;
  EXPECT_EQ(to_json(n).dump(), to_text(n));
  // b before a in the input shows that free JSON keeps its key order rather than being sorted.
  Warning w{"outlier", Severity::Critical, nlohmann::ordered_json::parse(R"({"b":[1,2.5],"a":"x"})")};
  EXPECT_EQ(to_text(w), R"({"check_name":"outlier","severity":"critical","params":{"b":[1,2.5],"a":"x"}})");
}

TEST(RecordDescription, TellsMembersKindsPresenceAndDefaults) {
  // All eight members count, also those that may be left off. tags names no default in its schema
  // and still shows [].
  EXPECT_EQ(describe<Update>(),
            "struct Update with 8 elements\n"
            "  id: a string, required\n"
            "  side: a string, default \"both\"\n"
            "  note: clearable a string, clearable\n"
            "  force: a boolean, default false\n"
            "  tags: list of a string, default []\n"
            "  memo: clearable a string, clearable, may be left off\n"
            "  range: optional pair of a string and a string, optional, may be left off\n"
            "  extra: optional any valid JSON value, optional, may be left off, left out when "
            "absent");
  EXPECT_EQ(describe<Line>(),
            "struct TransactionLine with 8 elements\n"
            "  line_nr: i64, required\n"
            "  account_id: a string, required\n"
            "  doc_ref: optional a string, optional\n"
            "  effective_date: a formatted date string, required\n"
            "  amount: a Decimal type representing a fixed-point number, required\n"
            "  debit_credit: enum DebitCredit, required\n"
            "  relation_id: optional a string, optional\n"
            "  base_amount: optional a Decimal type representing a fixed-point number, optional, "
            "may be left off, left out when absent");
  EXPECT_EQ(describe<PollNowBody>(),
            "struct PollNowBody with 1 element\n  company_id: optional a string, optional");
  // 56 characters are the heading of 54, the line break and the first space of the indent, so the
  // members themselves are not compared.
  EXPECT_EQ(describe<TriggerAmountOver>().substr(0, 56),
            "struct variant RuleTrigger::AmountOver with 2 elements\n ");
  EXPECT_EQ(describe<Rule>(),
            "struct Rule with 2 elements\n"
            "  name: a string, required\n"
            "  trigger: internally tagged enum RuleTrigger, required");
}

TEST(JsonWriter, NeverWritesBrokenUtf8) {
  // Valid text of one to four bytes a character, up to the last code point, is written as it is.
  for (std::string_view ok : {"a\xC3\xA9", "\xE2\x82\xAC", "\xED\x9F\xBF", "\xF0\x9D\x84\x9E",
                              "\xF4\x8F\xBF\xBF"}) {
    // ED 9F BF is the last code point before the surrogates and F4 8F BF BF is U+10FFFF, so both
    // touch the upper limit of a narrowed second byte.
    TextWriter text;
    text.string(ok);
    EXPECT_EQ(text.text(), "\"" + std::string(ok) + "\"");
    nlohmann::ordered_json value;
    ValueWriter(value).string(ok);
    EXPECT_EQ(value.get<std::string>(), ok);
  }
  // Overlong forms, a surrogate, a code point past U+10FFFF, a stray continuation byte and a
  // cut-off sequence: as a value and as a key, in both writers.
  for (std::string_view bad : {"\xC1\xBA", "\xE0\x81\x81", "\xF0\x80\x80\xAF", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "a\x80", "\xE2\x82"}) {
    TextWriter text;
    text.begin_object();
    // The writer is used again after a throw just to see the next call throw too; its text is not
    // looked at.
    EXPECT_THROW(text.key(bad), std::invalid_argument) << core::debug_quote(bad);
    EXPECT_THROW(text.string(bad), std::invalid_argument) << core::debug_quote(bad);
    EXPECT_THROW(quote(bad), std::invalid_argument) << core::debug_quote(bad);
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    ValueWriter writer(value);
    writer.begin_object();
    EXPECT_THROW(writer.key(bad), std::invalid_argument) << core::debug_quote(bad);
    // The bad key was not taken, so a good one is set to reach the check of the value.
    writer.key("k");
    EXPECT_THROW(writer.string(bad), std::invalid_argument) << core::debug_quote(bad);
  }
}

}  // namespace
}  // namespace korvanta::json
