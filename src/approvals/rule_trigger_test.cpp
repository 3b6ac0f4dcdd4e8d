// Approval rule triggers: both JSON forms and their faults, the value checks shared by create
// and update, the stored text through a real database file, and the held-change payloads.

#include "approvals/rule_trigger.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "approvals/change_payloads.h"
#include "companies/approved_change.h"
#include "journal/approval_gate.h"
#include "testing/database.h"
#include "testing/log_capture.h"
#include "json/json.h"
#include "ledger/changes.h"

namespace korvanta::approvals {
namespace {

// The trigger written back as compact JSON, or the fault's text.
std::string answer(std::string_view text) {
  // Writing the parsed value back lets one string comparison cover both success and failure, and
  // shows the normal form: tag first, then the members in declared order.
  auto t = json::read_whole<RuleTrigger>(text);
  return t ? json::to_text(*t) : t.error().positioned();
}

TEST(RuleTrigger, ReadsBothFormsAndRefusesAsDeclared) {
  // Lists the tags in the order in which the RuleTrigger schema declares them; a new tag changes
  // this text.
  const char* any_of =
      "expected one of `journal`, `amount_over`, `journal_and_amount`, `entity_change`";
  // Columns count from 1 and point to where the reader stopped. In {"type": 1} the number stands
  // at column 10; in ["amount_over", "5000"] the closing bracket is column 23. Lengths leave the
  // tag out, so that array has length 1 although it holds two elements. The amount "1e3" comes
  // back as "1000", while "5000.00" keeps its zeros.
  const std::pair<const char*, std::string> rows[] = {
      // object form: the tag anywhere, surplus members dropped
      {R"({"journal_id": "MEMO", "type": "journal"})", R"({"type":"journal","journal_id":"MEMO"})"},
      {R"({"type": "journal", "journal_id": "MEMO", "amount": "5"})",
       R"({"type":"journal","journal_id":"MEMO"})"},
      {R"({"side":"debit","amount":"5000.00","type":"amount_over"})",
       R"({"type":"amount_over","amount":"5000.00","side":"debit"})"},
      {R"({"type":"amount_over","amount":"1e3","side":"credit"})",
       R"({"type":"amount_over","amount":"1000","side":"credit"})"},
      {R"({"type":"entity_change","operation":"any","entity_type":"company"})",
       R"({"type":"entity_change","entity_type":"company","operation":"any"})"},
      // array form: the tag first, then the members in order
      {R"(["journal_and_amount", "INKOOP", "1000", "credit"])",
       R"({"type":"journal_and_amount","journal_id":"INKOOP","amount":"1000","side":"credit"})"},
      {R"(["amount_over", "5000"])",
       "invalid length 1, expected struct variant RuleTrigger::AmountOver with 2 elements "
       "at line 1 column 23"},
      {R"(["journal", "MEMO", "BANK"])",
       "invalid length 2, expected 1 element in sequence at line 1 column 27"},
      {"[]", "missing field `type` at line 1 column 2"},
      // tag faults
      {R"({"type": "Journal", "journal_id": "MEMO"})",
       std::string("unknown variant `Journal`, ") + any_of + " at line 1 column 18"},
      {R"({"type": 1})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 10"},
      {R"({"journal_id": "MEMO"})", "missing field `type` at line 1 column 22"},
      {R"({"type":"journal","type":"journal","journal_id":"M"})",
       "duplicate field `type` at line 1 column 24"},
      // member faults
      {R"({"type": "amount_over", "amount": 5000, "side": "debit"})",
       "invalid type: integer `5000`, expected a Decimal type representing a fixed-point number at "
       "line 1 column 38"},
      {R"({"type": "amount_over", "amount": "5000"})", "missing field `side` at line 1 column 41"},
      {R"({"type": "journal_and_amount"})", "missing field `journal_id` at line 1 column 30"},
      {R"({"type":"journal","journal_id":"A","journal_id":"B"})",
       "duplicate field `journal_id` at line 1 column 48"},
      {"null",
       "invalid type: null, expected internally tagged enum RuleTrigger at line 1 column 4"},
      {R"({"type":"journal","journal_id":"MEMO"} x)", "trailing characters at line 1 column 40"},
  };
  // The input is printed on a mismatch, because all rows share this one line.
  for (const auto& [text, expected] : rows) EXPECT_EQ(answer(text), expected) << text;
}

TEST(RuleTrigger, ValuesAreCheckedOnCreateAndOnUpdateAlike) {
  // Reduces a check to its message key, or "ok", so that each expectation fits on one line.
  auto key = [](const RuleTrigger& t) -> std::string {
    auto r = validate_trigger(t);
    if (r) return "ok";
    // std::get throws when the error is of another kind, so a refusal that is not a validation
    // error fails the test as well.
    return std::get<core::DomainError::Validation>(r.error().variant()).text;
  };
  // Dereferences without a check, so the literals have to be valid decimals.
  auto dec = [](const char* s) { return *core::Decimal::parse(s); };
  EXPECT_EQ(key(TriggerJournal{"MEMO"}), "ok");
  EXPECT_EQ(key(TriggerJournal{" \t"}), "error.approval.journal_required");
  EXPECT_EQ(key(TriggerAmountOver{dec("5000"), "debit"}), "ok");
  EXPECT_EQ(key(TriggerAmountOver{dec("0.00"), "debit"}), "error.approval.amount_positive");
  EXPECT_EQ(key(TriggerAmountOver{dec("-1"), "credit"}), "error.approval.amount_positive");
  EXPECT_EQ(key(TriggerAmountOver{dec("1"), "Debit"}), "error.approval.side_invalid");
  // These three rows repair one fault at a time: first the journal is blank, then the amount is 0,
  // then only the side is wrong. Together they pin the order of the checks.
  EXPECT_EQ(key(TriggerJournalAndAmount{"", dec("0"), "x"}), "error.approval.journal_required");
  EXPECT_EQ(key(TriggerJournalAndAmount{"BANK", dec("0"), "x"}), "error.approval.amount_positive");
  EXPECT_EQ(key(TriggerJournalAndAmount{"BANK", dec("1"), "x"}), "error.approval.side_invalid");
  EXPECT_EQ(key(TriggerEntityChange{"relation", "any"}), "ok");
  EXPECT_EQ(key(TriggerEntityChange{"Relation", "any"}), "error.approval.entity_type_invalid");
  // The word for every operation is "any"; "all" is refused.
  EXPECT_EQ(key(TriggerEntityChange{"journal", "all"}), "error.approval.operation_invalid");

  // The trigger passed here always has a blank journal, so the rule can never be valid. Each row
  // below repairs one field more, and the last one shows that the trigger is checked after the
  // name and the group.
  auto rule = [](std::string_view name, std::string_view group) {
    auto r = validate_rule(name, group, TriggerJournal{""});
    return r ? std::string("ok")
             : std::get<core::DomainError::Validation>(r.error().variant()).text;
  };
  EXPECT_EQ(rule(" ", "g"), "error.approval.name_required");
  EXPECT_EQ(rule("Grote boekingen", ""), "error.approval.group_required");
  EXPECT_EQ(rule("Grote boekingen", "g"), "error.approval.journal_required");
}

// GoogleTest builds a new fixture object for each test, so every test has its own CompanyDatabase
// and the fixed ids of one do not meet those of another.
class OnDatabase : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
};

TEST_F(OnDatabase, RuleTriggerStoredTextRoundTripsAndAnUnreadableOneIsAnErrorNotAJournalTrigger) {
  // The amount ends in a zero on purpose, to see whether its scale survives storage.
  const RuleTrigger stored =
      TriggerJournalAndAmount{"INKOOP", *core::Decimal::parse("2500.50"), "debit"};
  // r1 holds the text that trigger_text makes; r2 holds an empty object, which is valid JSON but
  // no trigger.
  db.exec(
      "INSERT INTO approval_rules (id, company_id, name, trigger_json, approver_group_id) "
      "VALUES ('r1', 'acme', 'Inkoop', ?1, 'g1'), ('r2', 'acme', 'Kapot', '{}', 'g1')",
      {trigger_text(stored)});
  auto text1 = db.text("SELECT trigger_json FROM approval_rules WHERE id = 'r1'");
  ASSERT_TRUE(text1);
  auto back = read_stored_trigger("r1", *text1);
  // Stops the test here on a failure, since the lines below dereference the result.
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, stored);
  // Compares the text as well as the value, so that "2500.5" would fail whatever equality says
  // about trailing zeros.
  EXPECT_EQ(std::get<TriggerJournalAndAmount>(*back).amount.to_string(), "2500.50");

  // Starts after the good read, so only the reads below are captured.
  testing::LogCapture log("korvanta::approvals", spdlog::level::trace);
  auto text2 = db.text("SELECT trigger_json FROM approval_rules WHERE id = 'r2'");
  auto broken = read_stored_trigger("r2", *text2);
  ASSERT_FALSE(broken);
  // The text {} ends at column 2, where the missing tag is noticed.
  EXPECT_EQ(broken.error(), "missing field `type` at line 1 column 2");
  auto errors = log.at(spdlog::level::err);
  // Exactly one error is expected for one bad text, and the size must hold before the first entry
  // is read.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "approval rule r2: stored trigger unreadable at line 1 column 2");

  // The contents of a stored text never reach the log.
  auto secretive = read_stored_trigger("r3", R"({"type":"journal","journal_id":7})");
  ASSERT_FALSE(secretive);
  // The entry for r2 is still in the capture, so the last one is taken. The text for r3 has a
  // number where a string belongs, and not even the member's name may show up in the log line.
  EXPECT_EQ(log.at(spdlog::level::err).back().text.find("journal_id"), std::string::npos);
}

TEST_F(OnDatabase, ChangePayloadsReadAsStoredByTheHoldingOperations) {
  // What the operations that hold a change write: a journal's whole JSON form, a company update
  // with only the city, and the column's default.
  db.exec(
      "INSERT INTO pending_changes (id, company_id, entity_type, operation, payload_json) "
      "VALUES ('p1', 'acme', 'journal', 'create', ?1), ('p2', 'acme', 'company', 'update', ?2),"
      " ('p3', 'acme', 'ledger_account', 'create', '{}'),"
      " ('p4', 'acme', 'ledger_account', 'create', ?3)",
      {R"({"company_id":"acme","id":"VERK2","description":"Verkoop 2","journal_type":"Sales"})",
       R"({"id":"acme","name":"","tax_ident":null,"tax_registration_country":null,"street":null,)"
       R"("city":"Utrecht","postal_code":null,"country":null,"kvk_number":null})",
       R"({"company_id":"acme","id":"8000","description":"Omzet","account_type":"ProfitLoss",)"
       R"("category":"Omzet"})"});
  // Dereferences the lookup directly, so the id must be one of the rows inserted above.
  auto stored = [&](const char* id) {
    return *db.text("SELECT payload_json FROM pending_changes WHERE id = ?1", {id});
  };
  auto journal = read_payload<journal::JournalPayload>(stored("p1"));
  ASSERT_TRUE(journal) << journal.error().text();
  // The stored company_id is not part of the payload and is dropped in reading. The extra
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*journal, (journal::JournalPayload{"VERK2", "Verkoop 2", "Sales"}));
  auto company = read_payload<companies::CompanyPayload>(stored("p2"));
  ASSERT_TRUE(company) << company.error().text();
  // An empty name stays an empty string, while the null members come back empty. Only the sixth
  // member, the city, carries a value besides the id.
  EXPECT_EQ(*company, (companies::CompanyPayload{"acme", "", {}, {}, {}, "Utrecht", {}, {}, {}}));
  auto ledger = read_payload<ledger::LedgerPayload>(stored("p4"));
  ASSERT_TRUE(ledger) << ledger.error().text();
  // Two surplus members are dropped here, company_id and category.
  EXPECT_EQ(*ledger, (ledger::LedgerPayload{"8000", "Omzet", "ProfitLoss"}));

  // Each message starts with "payload: " before the reader's own text. Too short an array is
  // reported by its length, but one element too many counts as trailing characters: in
  // ["1","d","Balance","x"] the fourth element starts at column 20. A trigger array with a surplus
  // element reports a length instead.
  const std::pair<std::string, std::string> refused[] = {
      {read_payload<ledger::LedgerPayload>(stored("p3")).error().text(),
       "payload: missing field `id` at line 1 column 2"},
      {read_payload<journal::JournalPayload>(R"(["MEMO","Memoriaal"])").error().text(),
       "payload: invalid length 2, expected struct JournalPayload with 3 elements at line 1 column "
       "20"},
      {read_payload<companies::CompanyPayload>(R"(["acme"])").error().text(),
       "payload: invalid length 1, expected struct CompanyPayload with 9 elements at line 1 column "
       "8"},
      {read_payload<ledger::LedgerPayload>(R"({"id":"1","description":"d","account_type":null})").error().text(),
       "payload: invalid type: null, expected a string at line 1 column 47"},
      {read_payload<ledger::LedgerPayload>(R"(["1","d","Balance","x"])").error().text(),
       "payload: trailing characters at line 1 column 20"},
      {read_payload<companies::CompanyPayload>("\"acme\"").error().text(),
       "payload: invalid type: string \"acme\", expected struct CompanyPayload at line 1 column 6"},
  };
  for (const auto& [got, expected] : refused) EXPECT_EQ(got, expected);
  // Two elements are enough, because only the id and the name are required; the row with ["acme"]
  // above shows that one is too few.
  auto short_company = read_payload<companies::CompanyPayload>(R"(["acme","Acme BV"])");
  ASSERT_TRUE(short_company);
  // Looks at the last of the nine members, the one furthest from the elements given, to see that
  // the missing ones are left empty.
  EXPECT_FALSE(short_company->kvk_number);
}

}  // namespace
}  // namespace korvanta::approvals
