// Golden rows of the request records of this area: their declarations and array forms.

#include "custom_reports/custom_report_records.h"
#include "testing/record_golden.h"

namespace korvanta::custom_reports {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;
namespace cr = custom_reports;

// One report definition shared by the PreviewPayload and CreatePayload rows. It is a macro because
// adjacent string literals join at compile time, so it can stand in the middle of a longer array
// text. It names only rows and columns; the other settings in the expected CreatePayload text come
// from defaults.
#define KORVANTA_CONFIG R"({"rows":{"type":"account"},"columns":{"type":"total"}})"

// The number after a record's name is its count of fields, so adding or removing a field changes
// both the number and the list. Fields stand in declared order, which is also their position in
// the array form below. The pieces of a long text are joined without a separator, so each further
// piece has to begin with its own " | ".
const DescriptionRow kGoldenDescriptions[] = {
    {"PreviewPayload", ::korvanta::json::describe<cr::PreviewPayload>,
     "PreviewPayload 2 | company_id s tail | config {ReportConfig} req"},
    {"custom_reports_CreatePayload", ::korvanta::json::describe<cr::CreatePayload>,
     R"(CreatePayload 9 | company_id s tail | name s req | description s tail)"
     R"( | report_type s def "ledger" | visibility s def "private" | owner_user_id s tail)"
     R"( | config {ReportConfig} req | chart_type s def "none" | pinned_dashboard bool def false)"},
    {"custom_reports_UpdatePayload", ::korvanta::json::describe<cr::UpdatePayload>,
     "UpdatePayload 8 | id s req | company_id s tail | name s tail | description s clear_tail"
     " | visibility s tail | config {ReportConfig} tail | chart_type s tail"
     " | pinned_dashboard bool tail"},
    {"RunPayload", ::korvanta::json::describe<cr::RunPayload>,
     "RunPayload 4 | company_id s tail | id s req | date_from s tail | date_to s tail"},
    {"custom_reports_IdPayload", ::korvanta::json::describe<cr::IdPayload>,
     "IdPayload 2 | id s req | company_id s tail"},
};

// Where a row has an expected text, that text keeps the leading elements of the array and shows
// defaults for the later ones. CreatePayload keeps "Omzet", "balance" and "shared" up to config,
// yet ends in chart_type "none" and pinned_dashboard false although the array carries "bar" and
// true. The UpdatePayload text has no description at all, while its other absent fields are
// written as null: a clear_tail field that was not given stays distinct from one given as null.
const ArrayRow kGoldenArrays[] = {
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
    // The configuration records read inside these bodies, in their array form.
    {"SortSpec", read_as<cr::SortSpec>, R"(["total","desc"])", 0, 0,
     R"({"by":"label","direction":"asc"})"},
    {"InsightConfig", read_as<cr::InsightConfig>, R"([true,10.0,50.0,3])", 0, 0,
     R"({"enabled":false,"percent_threshold":20.0,"amount_threshold":100.0,"top_n":5})"},
};

#undef KORVANTA_CONFIG

}  // namespace

// Both tables have internal linkage, so the family has to be declared in this same source file.
KORVANTA_GOLDEN_FAMILY(CustomReportsRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::custom_reports
