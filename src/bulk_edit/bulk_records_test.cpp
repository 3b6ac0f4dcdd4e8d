// Bulk-edit actions in both JSON forms with their faults and paths inside a request body, and
// the answers' JSON form.

#include "bulk_edit/bulk_records.h"

#include <gtest/gtest.h>

#include "json/json.h"
#include "routes/request_records.h"

namespace korvanta::bulk_edit {
namespace {

// A body that carries an action the way the bulk-edit request does.
struct ActionBody {
  // Comes before the action, which puts the action's first character at column 31 of the body. The
  // columns in the expected faults depend on that.
  std::string company_id;
  BulkAction action;
};

}  // namespace
}  // namespace korvanta::bulk_edit

namespace korvanta {
// The unnamed namespace is closed for this and reopened afterwards: the specialisation has to sit
// in an enclosing namespace and be declared before answer() needs it. The type can still be named
// here because this is the same translation unit.
template <>
inline constexpr auto json::schema<bulk_edit::ActionBody> =
    json::record("ActionBody", json::req(&bulk_edit::ActionBody::company_id, "company_id"),
                 json::req(&bulk_edit::ActionBody::action, "action"));
}  // namespace korvanta

namespace korvanta::bulk_edit {
namespace {

// Folds both outcomes into one string, so a table row needs just one expected text: the action
// written back as JSON, or the status, a space and the error body.
std::string answer(std::string_view action) {
  std::string body = R"({"company_id":"acme","action":)" + std::string(action) + "}";
  http::Request request("POST", "/api/v1/bulk-edit/preview", {{"content-type", "application/json"}},
                        body);
  // Reads through the same function as a request body, so the status, the wording and the path are
  // tested together with the schema.
  auto v = routes::read_request_body<ActionBody>(request);
  if (!v) return std::to_string(v.error().status()) + " " + std::string(v.error().body());
  return json::to_text(v->action);
}

TEST(BulkAction, ReadsBothFormsAndRefusesWithThePathOfTheFault) {
  // Status 422 is for JSON that parses but does not fit the type; text that breaks off gives 400
  // instead.
  const std::string prefix = "422 Failed to deserialize the JSON body into the target type: ";
  // Columns count from the start of the whole body. The bare string "move_account" is 14
  // characters long, so its fault is at 30 + 14 = 44. In array faults the length leaves out the
  // tag: two values after "add_attachment" is length 2 where 3 are expected. In the last row the
  // unclosed string swallows the brace that answer() appends, which moves the end of input from
  // column 78 to 79.
  const std::pair<const char*, std::string> rows[] = {
      {R"({"new_account_id": "4000", "type": "move_account"})",
       R"({"type":"move_account","new_account_id":"4000"})"},
      {R"({"type": "move_account", "new_account_id": "4000", "note": "x"})",
       R"({"type":"move_account","new_account_id":"4000"})"},
      {R"({"type": "recompute_margin", "new_account_id": "4000"})",
       R"({"type":"recompute_margin"})"},
      {R"(["recompute_margin"])", R"({"type":"recompute_margin"})"},
      {R"(["change_vat_code", "V21", "V9"])",
       R"({"type":"change_vat_code","from_vat_code_id":"V21","to_vat_code_id":"V9"})"},
      {R"(["recompute_margin", 1])",
       prefix + "action: invalid length 1, expected 0 elements in sequence at line 1 column 53"},
      {R"({"type": "change_vat_code", "from_vat_code_id": "V21"})",
       prefix + "action: missing field `to_vat_code_id` at line 1 column 84"},
      {R"({"type": "add_attachment"})",
       prefix + "action: missing field `filename` at line 1 column 56"},
      {R"({"type": "Move_Account"})",
       prefix + "action.type: unknown variant `Move_Account`, expected one of `move_account`, "
                "`change_vat_code`, `add_attachment`, `recompute_margin` at line 1 column 53"},
      {R"(["Move_Account"])",
       prefix + "action[0]: unknown variant `Move_Account`, expected one of `move_account`, "
                "`change_vat_code`, `add_attachment`, `recompute_margin` at line 1 column 45"},
      {R"(["add_attachment", "bon.pdf", "application/pdf"])",
       prefix + "action: invalid length 2, expected struct variant BulkAction::AddAttachment with "
                "3 elements at line 1 column 78"},
      {R"(["move_account", "4000", "4010"])",
       prefix + "action: invalid length 2, expected 1 element in sequence at line 1 column 62"},
      {R"({"type": "move_account", "new_account_id": 4000})",
       prefix + "action: invalid type: integer `4000`, expected a string at line 1 column 77"},
      {R"({"new_account_id": "4000"})",
       prefix + "action: missing field `type` at line 1 column 56"},
      {R"("move_account")",
       prefix + "action: invalid type: string \"move_account\", expected internally tagged enum "
                "BulkAction at line 1 column 44"},
      {R"({"type": "move_account", "new_account_id": "4000)",
       "400 Failed to parse the request body as JSON: action.new_account_id: EOF while parsing a "
       "string at line 1 column 79"},
  };
  // The action is streamed into the failure message because otherwise nothing would tell which row
  // failed.
  for (const auto& [action, expected] : rows) EXPECT_EQ(answer(action), expected) << action;
}

TEST(BulkAnswers, EveryMemberWrittenInOrder) {
  // Values go in by position, so this also breaks when members of the records are reordered.
  BulkPreview preview{
      3,
      4,
      1,
      {{17, "2024-03-01", "MEMO", "Huur \"maart\"", "4300", "1250.00", "Debit", 2024, 3, true}},
      {"warning.bulk_edit.move_account_balance_shift"}};
  // The whole text is compared, which pins member order, the absence of spaces and the escaping of
  // the quotes in the description.
  EXPECT_EQ(json::to_text(preview),
            R"({"transaction_count":3,"line_count":4,"closed_period_count":1,"sample":[)"
            R"({"transaction_id":17,"date":"2024-03-01","journal_id":"MEMO",)"
            R"("description":"Huur \"maart\"","line_account_id":"4300","line_amount":"1250.00",)"
            R"("debit_credit":"Debit","fiscal_year":2024,"period_number":3,"period_closed":true}],)"
            R"("warnings":["warning.bulk_edit.move_account_balance_shift"]})");
  // Unset optionals must come out as null rather than be left out.
  EXPECT_EQ(json::to_text(BulkApplyResult{"no_match", 0, 0, {}, {}}),
            R"({"status":"no_match","affected_transactions":0,"affected_lines":0,)"
            R"("audit_id":null,"note":null})");
  // An empty list is written as [], not as null.
  EXPECT_EQ(json::to_text(BulkPreview{}),
            R"({"transaction_count":0,"line_count":0,"closed_period_count":0,"sample":[],)"
            R"("warnings":[]})");
}

}  // namespace
}  // namespace korvanta::bulk_edit
