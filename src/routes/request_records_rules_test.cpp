// The request records whose members have rules of their own beyond the golden table: nested
// paths through a whole request, clearable members, free JSON members and list defaults.

#include <gtest/gtest.h>

#include "account_rules/account_rule_records.h"
#include "analysis/analysis_records.h"
#include "annual_report/config_import_records.h"
#include "bank/bank_records.h"
#include "custom_reports/custom_report_records.h"
#include "integrations/integration_records.h"
#include "journal/booking_records.h"
#include "json/json.h"
#include "routes/request_records.h"
#include "vat/return_status_records.h"
#include "vat/vat_records.h"

namespace korvanta::routes {
namespace {

http::Request json_post(std::string body) {
  return http::Request("POST", "/api/v1/x", {{"content-type", "application/json"}},
                       std::move(body));
}

template <class T>
std::string refusal(std::string body) {
  auto req = json_post(std::move(body));
  auto v = read_request_body<T>(req);
  if (v) return "read";
  return std::to_string(v.error().status()) + " " + v.error().body();
}

TEST(RequestRecordRules, NestedFaultsCarryTheirPathThroughTheRequest) {
  const std::string line =
      R"({"line_nr":1,"account_id":"1000","effective_date":"2024-03-31","description":"d",)"
      R"("amount":"10.00","debit_credit":"Debit"})";
  const std::string bad_line =
      R"({"line_nr":2,"account_id":"1600","effective_date":"2024-03-31","description":"d",)"
      R"("amount":10,"debit_credit":"Credit"})";
  EXPECT_EQ(refusal<journal::Transaction>(
                R"({"company_id":"acme","id":1,"journal_id":"MEMO","description":"d",)"
                R"("period_number":3,"fiscal_year":2024,"date":"2024-03-31","lines":[)" +
                line + "," + bad_line + "]}"),
            "422 Failed to deserialize the JSON body into the target type: lines[1].amount: "
            "invalid type: integer `10`, expected a Decimal type representing a fixed-point "
            "number at line 1 column 346");

  const std::string entry = R"(["2024-03-01","1.00","Credit","x","8000",null])";
  EXPECT_EQ(refusal<bank::BookRequest>(
                R"({"journal_id":"BANK","bank_account_id":"1100","fiscal_year":2024,"entries":[)" +
                entry + "," + entry +
                R"(,{"date":"2024-03-01","amount":"5","credit_debit":"Credit","description":"x",)"
                R"("counter_account_id":"1300","splits":[{"invoice_ref":"F1","amount":5}]}]})"),
            "422 Failed to deserialize the JSON body into the target type: "
            "entries[2].splits[0].amount: invalid type: integer `5`, expected a string at line 1 "
            "column 314");

  // A record nested in array form names its position, and a short one its own length text.
  EXPECT_EQ(refusal<analysis::TagBatchPayload>(R"([null,[[7,1,"d1"]]])"),
            "422 Failed to deserialize the JSON body into the target type: [1][0]: invalid "
            "length 3, expected struct TagBatchItem with 4 elements at line 1 column 17");
}

TEST(RequestRecordRules, ClearableMembersKeepNotGivenNullAndText) {
  auto absent = json::read_prefix<analysis::UpdateValuePayload>(R"({"id":"v"})");
  auto cleared = json::read_prefix<analysis::UpdateValuePayload>(
      R"({"id":"v","description":null,"status":null})");
  auto empty = json::read_prefix<analysis::UpdateValuePayload>(R"({"id":"v","description":""})");
  // In the array form null is a clearable member given without a value, not a left-off one.
  auto array = json::read_prefix<analysis::UpdateValuePayload>(R"(["v",null,null,null,null])");
  ASSERT_TRUE(absent && cleared && empty && array);
  EXPECT_FALSE(absent->description.given());
  EXPECT_TRUE(cleared->description.is_cleared());
  EXPECT_FALSE(cleared->status.has_value());  // a plain optional reads null as not given
  EXPECT_TRUE(empty->description.is_set());
  EXPECT_EQ(empty->description.value(), "");
  EXPECT_TRUE(array->description.is_cleared());
  EXPECT_FALSE(array->parent_id.given());

  // A report's description is clearable too, in both forms.
  auto report = json::read_prefix<custom_reports::UpdatePayload>(R"(["rep1",null,null,null])");
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->description.is_cleared());

  // The integration's sync journal cannot be left off in the array form.
  auto update = json::read_prefix<integrations::IntegrationUpdate>(
      R"({"sync_journal_id":null,"config":null})");
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->sync_journal_id.is_cleared());
  EXPECT_FALSE(update->config.has_value());  // null for an optional JSON value: none
  auto set = json::read_prefix<integrations::IntegrationUpdate>(R"({"sync_journal_id":"BANK"})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->sync_journal_id.value(), "BANK");
}

TEST(RequestRecordRules, FreeJsonMembersHoldWhatWasSent) {
  auto import = json::read_prefix<annual_report::ConfigImportBody>(R"({"data":null})");
  ASSERT_TRUE(import);
  EXPECT_TRUE(import->data.is_null());  // required, and null is a value here
  EXPECT_EQ(import->mode, "merge");

  auto created = json::read_prefix<integrations::CreatePayload>(
      R"({"provider":"p","name":"n","credentials":{"z":1,"a":[true]},"config":null})");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->credentials.dump(), R"({"z":1,"a":[true]})");
  EXPECT_TRUE(created->config.is_null());  // the empty-object default only when absent
  auto defaults = json::read_prefix<integrations::CreatePayload>(
      R"({"provider":"p","name":"n","credentials":"k"})");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->config.dump(), "{}");
  EXPECT_EQ(defaults->credentials, "k");

  auto filed = json::read_prefix<vat::MarkFiledBody>(
      R"({"fiscal_year":2024,"period_type":"quarter","period_number":1,"rubrieken":{"5b":"1","1a":"2"}})");
  ASSERT_TRUE(filed);
  EXPECT_EQ(filed->rubrieken->dump(), R"({"5b":"1","1a":"2"})");
}

TEST(RequestRecordRules, SuppletieArrayNamesTheYearWhateverItsLength) {
  // The company name takes its default and the two numbers none, so every array that stops
  // before the year is refused at the year's position.
  for (const char* body : {R"([])", R"(["Acme"])", R"(["Acme","123"])", R"(["Acme","123",null])"})
    EXPECT_EQ(refusal<vat::SuppletiePdfBody>(body).substr(0, 128),
              "422 Failed to deserialize the JSON body into the target type: invalid length 3, "
              "expected struct SuppletiePdfBody with 9 elements")
        << body;
}

TEST(RequestRecordRules, ListDefaultsOnlyWhenAbsent) {
  auto given = json::read_prefix<account_rules::CopyBody>(
      R"({"source_company_id":"a","target_company_id":"b","kinds":[]})");
  ASSERT_TRUE(given);
  EXPECT_TRUE(given->kinds.empty());
  EXPECT_EQ(refusal<account_rules::CopyBody>(
                R"({"source_company_id":"a","target_company_id":"b","rule_ids":null})"),
            "422 Failed to deserialize the JSON body into the target type: rule_ids: invalid "
            "type: null, expected a sequence at line 1 column 64");
}

}  // namespace
}  // namespace korvanta::routes
