// Golden rows of the budget, scenario, mail, export, mailbox, OCR, settings, portal, year-end,
// anomaly and integration request records.

#include "anomalies/anomaly_records.h"
#include "backup/request_records.h"
#include "budgets/budget_records.h"
#include "closing/yearend_records.h"
#include "email/email_records.h"
#include "exports/export_records.h"
#include "integrations/integration_records.h"
#include "mailbox/mailbox_records.h"
#include "ocr/ocr_records.h"
#include "portal/portal_records.h"
#include "queries/request_catalogue_test.h"
#include "scenarios/scenario_records.h"
#include "settings/settings_records.h"
#include "settings/test_mail_records.h"

namespace korvanta::queries::golden {
namespace {

using namespace budgets;
using namespace settings;
using namespace portal;

// IntegrationUpdate is the one row here with a clear field, sync_journal_id; its neighbours are
// opt. It still takes up its place in the array, like an opt field. The prefixes budgets_,
// anomalies_ and integrations_ belong to the row name only, and the text after it starts with the
// bare struct name. A json field holds free JSON, and its default is printed as such, so config
// shows def {}. The width of a number is part of the text: month is u8 and fiscal_year is i32, so
// widening either one changes its row.
const DescriptionRow kDescriptions[] = {
    {"UpsertBody", json::describe<UpsertBody>,
     "UpsertBody 6 | company_id s opt | fiscal_year i32 req | account_id s req | month u8 req"
     " | amount s req | note s tail"},
    {"BulkItem", json::describe<BulkItem>,
     "BulkItem 4 | account_id s req | month u8 req | amount s req | note s tail"},
    {"budgets_BulkBody", json::describe<BulkBody>,
     "BulkBody 3 | company_id s opt | fiscal_year i32 req | items [{BulkItem}] req"},
    {"CopyFromBody", json::describe<CopyFromBody>,
     "CopyFromBody 5 | company_id s opt | source_year i32 req | target_year i32 req"
     " | multiplier s tail | overwrite bool def false"},
    {"AlertParams", json::describe<AlertParams>,
     "AlertParams 5 | company_id s opt | year i32 req | through_month u8 opt | to s opt"
     " | dry_run bool def false"},
    {"CreateScenarioBody", json::describe<scenarios::CreateScenarioBody>,
     "CreateScenarioBody 3 | company_id s opt | label s req | note s opt"},
    {"SendMonthlyPlBody", json::describe<email::SendMonthlyPlBody>,
     "SendMonthlyPlBody 4 | company_id s opt | year i32 req | month u8 req | to s opt"},
    {"SendWeeklySummaryBody", json::describe<email::SendWeeklySummaryBody>,
     "SendWeeklySummaryBody 2 | company_id s opt | to s opt"},
    {"EmailBundleBody", json::describe<exports::EmailBundleBody>,
     "EmailBundleBody 5 | company_id s opt | year i32 req | to s opt | message s opt"
     " | include_attachments bool def true"},
    {"FilterBody", json::describe<mailbox::FilterBody>,
     R"(FilterBody 7 | company_id s opt | name s req | enabled bool def true)"
     R"( | sender_pattern s opt | subject_pattern s opt | require_attachment s def "any")"
     R"( | sort_order i64 def 0)"},
    {"PollNowBody", json::describe<mailbox::PollNowBody>, "PollNowBody 1 | company_id s opt"},
    {"LearnBody", json::describe<ocr::LearnBody>,
     "LearnBody 5 | supplier s req | account_id s req | vat_rate u8 tail | relation_id s tail"
     " | company_id s tail"},
    {"DismissRuleBody", json::describe<ocr::DismissRuleBody>,
     "DismissRuleBody 2 | company_id s opt | supplier_pattern s req"},
    {"SaveSettingBody", json::describe<SaveSettingBody>,
     "SaveSettingBody 4 | company_id s opt | key s req | value s req | description s opt"},
    {"BackupFileBody", json::describe<backup::BackupFileBody>,
     "BackupFileBody 2 | filename s req | password s tail"},
    {"RestoreAsScenarioBody", json::describe<backup::RestoreAsScenarioBody>,
     R"(RestoreAsScenarioBody 3 | filename s req | password s tail)"
     R"( | source_company_id s def "default")"},
    {"TestEmailBody", json::describe<settings::TestEmailBody>, "TestEmailBody 1 | to s opt"},
    {"PostMessageBody", json::describe<PostMessageBody>,
     "PostMessageBody 2 | company_id s opt | body s req"},
    {"CreateEntryBody", json::describe<CreateEntryBody>,
     "CreateEntryBody 5 | company_id s opt | action s req | minutes i64 req | note s opt"
     " | entry_date s opt"},
    {"BulkJaarrekeningBody", json::describe<BulkJaarrekeningBody>,
     "BulkJaarrekeningBody 4 | company_ids [s] req | fiscal_year i32 req"
     " | post_result_destination bool def false | exclude_result_accounts bool def false"},
    {"BulkWorkflowBody", json::describe<BulkWorkflowBody>,
     "BulkWorkflowBody 3 | company_ids [s] req | status s req | note s opt"},
    {"ChecklistStepBody", json::describe<closing::ChecklistStepBody>,
     "ChecklistStepBody 4 | company_id s opt | completed bool opt | marked_na bool opt"
     " | notes s opt"},
    {"anomalies_DismissBody", json::describe<anomalies::DismissBody>,
     "DismissBody 3 | company_id s opt | transaction_id i64 req | anomaly_type s req"},
    {"integrations_CreatePayload", json::describe<integrations::CreatePayload>,
     "CreatePayload 8 | company_id s tail | provider s req | name s req | sandbox bool def false"
     " | credentials json req | config json def {} | sync_journal_id s tail"
     " | sync_interval_minutes i64 def 15"},
    {"IntegrationUpdate", json::describe<integrations::IntegrationUpdate>,
     "IntegrationUpdate 7 | name s opt | enabled bool opt | sandbox bool opt"
     " | credentials json opt | config json opt | sync_journal_id s clear"
     " | sync_interval_minutes i64 opt"},
    {"StartConsentBody", json::describe<integrations::StartConsentBody>,
     "StartConsentBody 4 | company_id s opt | id s req | bank_id s req | market s tail"},
    {"ConfirmBody", json::describe<integrations::ConfirmBody>, "ConfirmBody 1 | journal_id s tail"},
};

// ConfirmBody is the limiting case: its one field is tail, so the count is 0 and even an empty
// array gives a record, with journal_id null; the second number is 0 as there is no last needed
// field to point at. A def field in the middle cannot be dropped: integrations_CreatePayload has
// sandbox at index 3 but credentials, which is req, at index 4, so 5 elements are kept. Sandbox
// then stays true as given, whereas config {"a":1} and the interval 60 are cut off and return as
// {} and 15.
const ArrayRow kArrays[] = {
    {"UpsertBody", read_as<UpsertBody>, R"([null,2024,"4300",1,"100.50","n"])", 5, 4,
     R"({"company_id":null,"fiscal_year":2024,"account_id":"4300","month":1,"amount":"100.50",)"
     R"("note":null})"},
    {"BulkItem", read_as<BulkItem>, R"(["4300",1,"100","n"])", 3, 2,
     R"({"account_id":"4300","month":1,"amount":"100","note":null})"},
    {"budgets_BulkBody", read_as<BulkBody>, R"([null,2024,[]])", 3, 2, ""},
    {"CopyFromBody", read_as<CopyFromBody>, R"([null,2023,2024,"1.05",true])", 3, 2,
     R"({"company_id":null,"source_year":2023,"target_year":2024,"multiplier":null,)"
     R"("overwrite":false})"},
    {"AlertParams", read_as<AlertParams>, R"([null,2024,6,null,true])", 4, 3,
     R"({"company_id":null,"year":2024,"through_month":6,"to":null,"dry_run":false})"},
    {"CreateScenarioBody", read_as<scenarios::CreateScenarioBody>, R"([null,"Groei",null])", 3, 2,
     ""},
    {"SendMonthlyPlBody", read_as<email::SendMonthlyPlBody>, R"([null,2024,3,null])", 4, 3, ""},
    {"SendWeeklySummaryBody", read_as<email::SendWeeklySummaryBody>, R"([null,null])", 2, 1, "", 0},
    {"EmailBundleBody", read_as<exports::EmailBundleBody>, R"([null,2024,null,null,false])", 4, 3,
     R"({"company_id":null,"year":2024,"to":null,"message":null,"include_attachments":true})"},
    {"FilterBody", read_as<mailbox::FilterBody>, R"([null,"Facturen",false,null,null,"yes",2])", 5,
     4,
     R"({"company_id":null,"name":"Facturen","enabled":false,"sender_pattern":null,)"
     R"("subject_pattern":null,"require_attachment":"any","sort_order":0})"},
    {"PollNowBody", read_as<mailbox::PollNowBody>, R"([null])", 1, 0, ""},
    {"LearnBody", read_as<ocr::LearnBody>, R"(["Shell","4500",21,"R1","acme"])", 2, 1,
     R"({"supplier":"Shell","account_id":"4500","vat_rate":null,"relation_id":null,)"
     R"("company_id":null})"},
    {"DismissRuleBody", read_as<ocr::DismissRuleBody>, R"([null,"shell"])", 2, 1, ""},
    {"SaveSettingBody", read_as<SaveSettingBody>, R"([null,"k","v",null])", 4, 3, ""},
    {"BackupFileBody", read_as<backup::BackupFileBody>, R"(["b.db","pw"])", 1, 0,
     R"({"filename":"b.db","password":null})"},
    {"RestoreAsScenarioBody", read_as<backup::RestoreAsScenarioBody>, R"(["b.db",null,"acme"])", 1, 0,
     R"({"filename":"b.db","password":null,"source_company_id":"default"})"},
    {"TestEmailBody", read_as<settings::TestEmailBody>, R"([null])", 1, 0, ""},
    {"PostMessageBody", read_as<PostMessageBody>, R"([null,"Vraag"])", 2, 1, ""},
    {"CreateEntryBody", read_as<CreateEntryBody>, R"([null,"boeken",30,null,null])", 5, 4, ""},
    {"BulkJaarrekeningBody", read_as<BulkJaarrekeningBody>, R"([["acme"],2024,true,true])", 2, 1,
     R"({"company_ids":["acme"],"fiscal_year":2024,"post_result_destination":false,)"
     R"("exclude_result_accounts":false})"},
    {"BulkWorkflowBody", read_as<BulkWorkflowBody>, R"([["acme"],"intake",null])", 3, 2, ""},
    {"ChecklistStepBody", read_as<closing::ChecklistStepBody>, R"([null,true,null,null])", 4, 3,
     ""},
    {"anomalies_DismissBody", read_as<anomalies::DismissBody>, R"([null,7,"outlier"])", 3, 2, ""},
    {"integrations_CreatePayload", read_as<integrations::CreatePayload>,
     R"([null,"mollie","Mollie",true,{"key":"k"},{"a":1},"BANK",60])", 5, 4,
     R"({"company_id":null,"provider":"mollie","name":"Mollie","sandbox":true,)"
     R"("credentials":{"key":"k"},"config":{},"sync_journal_id":null,)"
     R"("sync_interval_minutes":15})",
     1},
    {"IntegrationUpdate", read_as<integrations::IntegrationUpdate>,
     R"([null,null,null,null,null,null,null])", 7, 6, ""},
    {"StartConsentBody", read_as<integrations::StartConsentBody>, R"([null,"i1","ING","NL"])", 3, 2,
     R"({"company_id":null,"id":"i1","bank_id":"ING","market":null})"},
    {"ConfirmBody", read_as<integrations::ConfirmBody>, R"(["BANK"])", 0, 0,
     R"({"journal_id":null})"},
};

}  // namespace
}  // namespace korvanta::queries::golden

// The Workflow family gathers records from many modules, so a record moved to another family must
// take both of its rows along. Turning a tail field into a req or opt one, or placing a req field
// after it, raises the count in the array row: if note in UpsertBody became opt, its numbers would
// go from 5 and 4 to 6 and 5, and its expected JSON would become empty because nothing trails any
// more.
KORVANTA_GOLDEN_FAMILY(Workflow, kDescriptions, kArrays)
