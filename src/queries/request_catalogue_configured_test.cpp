// Golden rows of the request records that carry stored configuration records: approval rules,
// bulk edit, custom reports, booking templates, chart-of-accounts templates and integration
// drafts; and the array form of those configuration records where they are read in a body.

#include "approvals/approval_records.h"
#include "bulk_edit/bulk_request_records.h"
#include "coa_templates/apply_records.h"
#include "custom_reports/custom_report_records.h"
#include "integrations/integration_records.h"
#include "queries/request_catalogue_test.h"
#include "templates/template_records.h"

namespace korvanta::queries::golden {
namespace {

namespace cr = custom_reports;

// The first string of a row becomes the test's name, so it must be unique in this table and hold
// only letters, digits and underscores. Two records here are both called IdPayload, hence the
// prefixes `approvals_IdPayload` and `custom_reports_IdPayload`, while the table text keeps the
// record's own name. The second entry is a function pointer, so the description is built when the
// test runs.
const DescriptionRow kDescriptions[] = {
    {"DecidePayload", json::describe<approvals::DecidePayload>,
     "DecidePayload 4 | company_id s tail | id s req | decision s req | reason s tail"},
    {"CreateRulePayload", json::describe<approvals::CreateRulePayload>,
     R"(CreateRulePayload 7 | company_id s tail | name s req | trigger ^RuleTrigger req)"
     R"( | approver_group_id s def "" | mode s def "" | enabled bool def true)"
     R"( | sort_order i64 def 0)"},
    {"UpdateRulePayload", json::describe<approvals::UpdateRulePayload>,
     "UpdateRulePayload 8 | id s req | company_id s tail | name s tail"
     " | trigger ^RuleTrigger tail | approver_group_id s tail | mode s tail | enabled bool tail"
     " | sort_order i64 tail"},
    {"approvals_IdPayload", json::describe<approvals::IdPayload>,
     "IdPayload 2 | id s req | company_id s tail"},
    {"BulkFilter", json::describe<bulk_edit::BulkFilter>,
     "BulkFilter 6 | account_id s opt | journal_id s opt | date_from s opt | date_to s opt"
     " | fiscal_year i32 opt | relation_id s opt"},
    {"BulkRequest", json::describe<bulk_edit::BulkRequest>,
     R"(BulkRequest 3 | company_id s opt)"
     R"( | filter {BulkFilter} def {"account_id":null,"journal_id":null,"date_from":null,)"
     R"("date_to":null,"fiscal_year":null,"relation_id":null} | action ^BulkAction req)"},
    {"PreviewPayload", json::describe<cr::PreviewPayload>,
     "PreviewPayload 2 | company_id s tail | config {ReportConfig} req"},
    {"custom_reports_CreatePayload", json::describe<cr::CreatePayload>,
     R"(CreatePayload 9 | company_id s tail | name s req | description s tail)"
     R"( | report_type s def "ledger" | visibility s def "private" | owner_user_id s tail)"
     R"( | config {ReportConfig} req | chart_type s def "none" | pinned_dashboard bool def false)"},
    {"custom_reports_UpdatePayload", json::describe<cr::UpdatePayload>,
     "UpdatePayload 8 | id s req | company_id s tail | name s tail | description s clear_tail"
     " | visibility s tail | config {ReportConfig} tail | chart_type s tail"
     " | pinned_dashboard bool tail"},
    {"RunPayload", json::describe<cr::RunPayload>,
     "RunPayload 4 | company_id s tail | id s req | date_from s tail | date_to s tail"},
    {"custom_reports_IdPayload", json::describe<cr::IdPayload>,
     "IdPayload 2 | id s req | company_id s tail"},
    {"BookingTemplate", json::describe<templates::BookingTemplate>,
     "BookingTemplate 14 | id s opt | company_id s req | name s req | description s opt"
     " | journal_id s req | lines [{TemplateLine}] req | relation_id s opt | match_iban s opt"
     " | match_name_contains s opt | is_recurring bool opt | recurrence_interval s opt"
     " | recurring_day i32 opt | next_run_date s opt | last_run_date s opt"},
    {"RunOneBody", json::describe<templates::RunOneBody>,
     "RunOneBody 2 | company_id s opt | id s req"},
    {"RunBody", json::describe<templates::RunBody>, "RunBody 1 | company_id s opt"},
    {"ApplyBody", json::describe<coa_templates::ApplyBody>,
     "ApplyBody 3 | company_id s opt | template_id s req | selected_account_ids [s] tail"},
    {"UpdateBody", json::describe<integrations::UpdateBody>,
     "UpdateBody 3 | suggestion {SuggestedBooking} tail | matched_invoice_id s tail"
     " | matched_relation_id s tail"},
};

// A macro rather than a constant, because the rows below splice it between string literals and
// only literals are joined that way. It gives just `rows` and `columns`; the written-back
// CreatePayload shows the other members of the configuration filled with defaults, such as
// `measure` "debit_minus_credit" and a sort by label, ascending.
#define KORVANTA_CONFIG R"({"rows":{"type":"account"},"columns":{"type":"total"}})"

// Array elements are matched by position, so a member that may be left off must still be present
// when a required one follows it. In CreatePayload `config` is the last required member, at
// position 6, so seven elements are needed and position 6 is named when it is missing. Cut to
// those seven, the full array keeps "balance" and "shared", but "bar" and true fall back to "none"
// and false.
const ArrayRow kArrays[] = {
    {"DecidePayload", read_as<approvals::DecidePayload>, R"([null,"p1","approve","ok"])", 3, 2,
     R"({"company_id":null,"id":"p1","decision":"approve","reason":null})", 1},
    {"CreateRulePayload", read_as<approvals::CreateRulePayload>,
     R"([null,"Groot",{"type":"journal","journal_id":"BANK"},"g1","hard",false,2])", 3, 2,
     R"({"company_id":null,"name":"Groot","trigger":{"type":"journal","journal_id":"BANK"},)"
     R"("approver_group_id":"","mode":"","enabled":true,"sort_order":0})",
     1},
    {"UpdateRulePayload", read_as<approvals::UpdateRulePayload>,
     R"(["r1",null,"n",["amount_over","5000","debit"],"g1","soft",true,1])", 1, 0,
     R"({"id":"r1","company_id":null,"name":null,"trigger":null,"approver_group_id":null,)"
     R"("mode":null,"enabled":null,"sort_order":null})"},
    {"approvals_IdPayload", read_as<approvals::IdPayload>, R"(["r1","acme"])", 1, 0,
     R"({"id":"r1","company_id":null})"},
    {"BulkFilter", read_as<bulk_edit::BulkFilter>, R"([null,"BANK",null,null,2024,null])", 6, 5,
     ""},
    {"BulkRequest", read_as<bulk_edit::BulkRequest>, R"([null,{},{"type":"recompute_margin"}])", 3,
     2, "", 0},
    {"PreviewPayload", read_as<cr::PreviewPayload>, "[null," KORVANTA_CONFIG "]", 2, 1, "", 1},
    {"custom_reports_CreatePayload", read_as<cr::CreatePayload>,
     R"([null,"Omzet",null,"balance","shared",null,)" KORVANTA_CONFIG R"(,"bar",true])", 7, 6,
     R"({"company_id":null,"name":"Omzet","description":null,"report_type":"balance",)"
     R"("visibility":"shared","owner_user_id":null,"config":{"rows":{"type":"account"},)"
     R"("columns":{"type":"total"},"measure":"debit_minus_credit","filter":{)"
     R"("account_range":null,"account_ids":null,"journal_ids":null,"date_range":null,)"
     R"("relation_ids":null,"dimension_filters":[]},"sort":{"by":"label","direction":"asc"},)"
     R"("insights":{"enabled":false,"percent_threshold":20.0,"amount_threshold":100.0,)"
     R"("top_n":5}},"chart_type":"none","pinned_dashboard":false})",
     1},
    {"custom_reports_UpdatePayload", read_as<cr::UpdatePayload>,
     R"(["rep1",null,"n",null,"shared",null,"bar",true])", 1, 0,
     R"({"id":"rep1","company_id":null,"name":null,"visibility":null,"config":null,)"
     R"("chart_type":null,"pinned_dashboard":null})"},
    {"RunPayload", read_as<cr::RunPayload>, R"([null,"rep1","2024-01-01","2024-12-31"])", 2, 1,
     R"({"company_id":null,"id":"rep1","date_from":null,"date_to":null})", 1},
    {"custom_reports_IdPayload", read_as<cr::IdPayload>, R"(["rep1",null])", 1, 0,
     R"({"id":"rep1","company_id":null})"},
    {"BookingTemplate", read_as<templates::BookingTemplate>,
     R"([null,"acme","Huur",null,"MEMO",[["4300","Huur","1000.00","Debit",null]],null,null,)"
     R"(null,true,"monthly",1,"2024-02-01",null])",
     14, 13, ""},
    {"RunOneBody", read_as<templates::RunOneBody>, R"([null,"t1"])", 2, 1, "", 0},
    {"RunBody", read_as<templates::RunBody>, R"([null])", 1, 0, ""},
    {"ApplyBody", read_as<coa_templates::ApplyBody>, R"([null,"nl-bv",["8000"]])", 2, 1,
     R"({"company_id":null,"template_id":"nl-bv","selected_account_ids":null})"},
    {"UpdateBody", read_as<integrations::UpdateBody>,
     R"([{"date":"2024-03-01","description":"d","lines":[["1100","10.00","0","d",null,null]],)"
     R"("issues":[]},"F1","R1"])",
     0, 0, R"({"suggestion":null,"matched_invoice_id":null,"matched_relation_id":null})"},
    // The configuration records read inside these bodies, in their array form.
    {"SortSpec", read_as<cr::SortSpec>, R"(["total","desc"])", 0, 0,
     R"({"by":"label","direction":"asc"})"},
    {"InsightConfig", read_as<cr::InsightConfig>, R"([true,10.0,50.0,3])", 0, 0,
     R"({"enabled":false,"percent_threshold":20.0,"amount_threshold":100.0,"top_n":5})"},
    {"TemplateLine", read_as<templates::TemplateLine>, R"(["4300","Huur",null,"Debit",null])", 5, 4,
     ""},
    {"SuggestedBooking", read_as<integrations::SuggestedBooking>, R"(["2024-03-01","d",[],[]])", 4,
     3, ""},
    {"SuggestedLine", read_as<integrations::SuggestedLine>, R"(["1100","10.00","0","d",null,null])",
     6, 5, ""},
};

#undef KORVANTA_CONFIG

}  // namespace
}  // namespace korvanta::queries::golden

// Used outside any namespace because the macro opens `korvanta::queries::golden` itself; the
// tables, though in an unnamed namespace, are still visible there within this source file. The
// first argument is pasted into the class names ConfiguredDescriptions and ConfiguredArrayForms,
// so another family in the same test program needs a different one. Each row becomes a test of its
// own.
KORVANTA_GOLDEN_FAMILY(Configured, kDescriptions, kArrays)
