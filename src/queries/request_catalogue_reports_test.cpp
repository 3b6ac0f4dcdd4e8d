// Golden rows of the analysis-dimension, annual-report and account-rule request records.

#include "account_rules/account_rule_records.h"
#include "analysis/analysis_records.h"
#include "annual_report/config_import_records.h"
#include "annual_report/data_records.h"
#include "annual_report/structure_records.h"
#include "queries/request_catalogue_test.h"

namespace korvanta::queries::golden {
namespace {

using namespace annual_report;
using namespace account_rules;
namespace an = analysis;

// The annual-report and account-rule records are named without a qualifier through the two
// using-directives, so a name declared in both namespaces would be ambiguous here. The analysis
// records go through `an`, and the test name of their IdPayload carries a prefix because the bare
// record name occurs in other areas too. Test names must stay unique within the table.
const DescriptionRow kDescriptions[] = {
    {"DimensionPayload", json::describe<an::DimensionPayload>,
     "DimensionPayload 7 | company_id s tail | code s req | name s req | description s tail"
     " | icon s tail | sort_order i64 def 0 | active bool def true"},
    {"UpdateDimensionPayload", json::describe<an::UpdateDimensionPayload>,
     "UpdateDimensionPayload 8 | id s req | company_id s tail | code s tail | name s tail"
     " | description s clear_tail | icon s clear_tail | sort_order i64 tail | active bool tail"},
    {"ValuePayload", json::describe<an::ValuePayload>,
     "ValuePayload 10 | company_id s tail | dimension_id s req | code s req | name s req"
     " | description s tail | parent_id s tail | start_date s tail | end_date s tail"
     " | lead_user_id s tail | budget_amount s tail"},
    {"UpdateValuePayload", json::describe<an::UpdateValuePayload>,
     "UpdateValuePayload 11 | id s req | company_id s tail | code s tail | name s tail"
     " | description s clear_tail | parent_id s clear_tail | status s tail"
     " | start_date s clear_tail | end_date s clear_tail | lead_user_id s clear_tail"
     " | budget_amount s clear_tail"},
    {"analysis_IdPayload", json::describe<an::IdPayload>,
     "IdPayload 2 | id s req | company_id s tail"},
    {"TagPayload", json::describe<an::TagPayload>,
     "TagPayload 5 | company_id s tail | transaction_id i64 req | line_nr i64 req"
     " | dimension_id s req | value_id s req"},
    {"TagBatchItem", json::describe<an::TagBatchItem>,
     "TagBatchItem 4 | transaction_id i64 req | line_nr i64 req | dimension_id s req"
     " | value_id s req"},
    {"TagBatchPayload", json::describe<an::TagBatchPayload>,
     "TagBatchPayload 2 | company_id s tail | tags [{TagBatchItem}] req"},
    {"UntagPayload", json::describe<an::UntagPayload>,
     "UntagPayload 4 | company_id s tail | transaction_id i64 req | line_nr i64 req"
     " | dimension_id s req"},
    {"CreateSectionBody", json::describe<CreateSectionBody>,
     "CreateSectionBody 7 | company_id s opt | parent s req | label s req | sort_order i64 opt"
     " | show_detail bool opt | calculated bool opt | calculated_formula s opt"},
    {"UpdateSectionBody", json::describe<UpdateSectionBody>,
     "UpdateSectionBody 8 | id i64 req | company_id s opt | parent s opt | label s opt"
     " | sort_order i64 opt | show_detail bool opt | calculated bool opt"
     " | calculated_formula s opt"},
    {"AddSectionAccountBody", json::describe<AddSectionAccountBody>,
     "AddSectionAccountBody 5 | company_id s opt | section_id i64 req | account_id s req"
     " | sub_label s opt | sort_order i64 opt"},
    {"BulkMappingItem", json::describe<BulkMappingItem>,
     "BulkMappingItem 5 | section_id i64 req | company_id s opt | account_id s req"
     " | sub_label s opt | sort_order i64 opt"},
    {"BulkMappingBody", json::describe<BulkMappingBody>,
     "BulkMappingBody 2 | company_id s opt | mappings [{BulkMappingItem}] req"},
    {"ReorderItem", json::describe<ReorderItem>, "ReorderItem 2 | id i64 req | sort_order i64 req"},
    {"ReorderBody", json::describe<ReorderBody>,
     "ReorderBody 2 | company_id s opt | items [{ReorderItem}] req"},
    {"AutoAssignBody", json::describe<AutoAssignBody>, "AutoAssignBody 1 | company_id s opt"},
    {"ConfigImportBody", json::describe<ConfigImportBody>,
     R"(ConfigImportBody 3 | company_id s tail | mode s def "merge" | data json req)"},
    {"CreateFixedAssetBody", json::describe<CreateFixedAssetBody>,
     "CreateFixedAssetBody 13 | company_id s opt | description s req | category s opt"
     " | purchase_date s req | purchase_price s req | depreciation_method s opt"
     " | depreciation_years i64 opt | asset_account_id s opt"
     " | accumulated_depreciation_account_id s opt | expense_account_id s opt"
     " | disposed_date s opt | residual_value s opt | notes s opt"},
    {"UpdateFixedAssetBody", json::describe<UpdateFixedAssetBody>,
     "UpdateFixedAssetBody 14 | id s req | company_id s opt | description s opt | category s opt"
     " | purchase_date s opt | purchase_price s opt | depreciation_method s opt"
     " | depreciation_years i64 opt | asset_account_id s opt"
     " | accumulated_depreciation_account_id s opt | expense_account_id s opt"
     " | disposed_date s opt | residual_value s opt | notes s opt"},
    {"BookVoorraadMutationBody", json::describe<BookVoorraadMutationBody>,
     "BookVoorraadMutationBody 9 | company_id s tail | fiscal_year i32 req"
     " | voorraad_account_id s req | kostprijs_account_id s req | target_closing_balance s tail"
     " | mutation_amount s tail | period_number u8 tail | journal_id s tail"
     " | description s tail"},
    {"BookCorrectionBody", json::describe<BookCorrectionBody>,
     "BookCorrectionBody 8 | company_id s opt | fiscal_year i32 req | stakeholder_id s req"
     " | target_opening_balance s req | target_account_id s opt | offset_account_id s req"
     " | description s tail | journal_id s tail"},
    {"CreateStakeholderBody", json::describe<CreateStakeholderBody>,
     "CreateStakeholderBody 8 | company_id s opt | name s req | role s opt | share_pct s opt"
     " | capital_account_id s opt | current_account_id s opt | interest_rate_pct s opt"
     " | sort_order i64 opt"},
    {"UpdateStakeholderBody", json::describe<UpdateStakeholderBody>,
     "UpdateStakeholderBody 9 | id s req | company_id s opt | name s opt | role s opt"
     " | share_pct s opt | capital_account_id s opt | current_account_id s opt"
     " | interest_rate_pct s opt | sort_order i64 opt"},
    {"ProfitShareRow", json::describe<ProfitShareRow>,
     R"(ProfitShareRow 7 | id i64 tail | company_id s tail | stakeholder_id s req)"
     R"( | fiscal_year i32 req | share_pct s req | fixed_interest_amount s def "0")"
     R"( | notes s tail)"},
    {"UpsertTextBody", json::describe<UpsertTextBody>,
     "UpsertTextBody 3 | company_id s opt | key s req | value s req"},
    {"SuggestionRuleDto", json::describe<SuggestionRuleDto>,
     R"(SuggestionRuleDto 8 | id i64 tail | scope s req | company_id s tail omit)"
     R"( | prefix s req | account_type s def "any" | section_label s req | priority i64 def 0)"
     R"( | notes s tail omit)"},
    {"ExclusionRuleDto", json::describe<ExclusionRuleDto>,
     R"(ExclusionRuleDto 7 | id i64 tail | scope s req | company_id s tail omit)"
     R"( | match_type s req | pattern s req | target_scope s def "pl_all" | notes s tail omit)"},
    {"ImportData", json::describe<ImportData>,
     "ImportData 2 | suggestions [{SuggestionRuleDto}] def []"
     " | exclusions [{ExclusionRuleDto}] def []"},
    {"ImportBody", json::describe<ImportBody>,
     R"(ImportBody 3 | company_id s tail | mode s def "merge" | data {ImportData} req)"},
    {"PromoteBody", json::describe<PromoteBody>,
     "PromoteBody 3 | kind s req | rule_ids [i64] req | company_id s opt"},
    {"CopyBody", json::describe<CopyBody>,
     R"(CopyBody 4 | source_company_id s req | target_company_id s req | rule_ids [i64] def [])"
     R"( | kinds [s] def ["suggestion","exclusion"])"},
};

// Member order is part of the contract, since elements have no names. Create records start with
// `company_id` and update records with `id`, so a section is created with [null,"pl_expenses",...]
// and updated with [4,null,...]. BulkMappingItem starts with `section_id` and then `company_id`,
// while AddSectionAccountBody has them the other way round: [4,null,"4300",...] against
// [null,4,"4300",...]. Reordering a declaration means reordering its array here and its
// description above.
const ArrayRow kArrays[] = {
    {"DimensionPayload", read_as<an::DimensionPayload>,
     R"([null,"KP","Kostenplaats",null,null,3,false])", 3, 2,
     R"({"company_id":null,"code":"KP","name":"Kostenplaats","description":null,"icon":null,)"
     R"("sort_order":0,"active":true})",
     1},
    {"UpdateDimensionPayload", read_as<an::UpdateDimensionPayload>,
     R"(["d1",null,null,null,null,"x",1,true])", 1, 0,
     R"({"id":"d1","company_id":null,"code":null,"name":null,"sort_order":null,"active":null})"},
    {"ValuePayload", read_as<an::ValuePayload>,
     R"([null,"d1","P1","Project",null,null,"2024-01-01",null,null,"1000"])", 4, 3,
     R"({"company_id":null,"dimension_id":"d1","code":"P1","name":"Project","description":null,)"
     R"("parent_id":null,"start_date":null,"end_date":null,"lead_user_id":null,)"
     R"("budget_amount":null})"},
    {"UpdateValuePayload", read_as<an::UpdateValuePayload>,
     R"(["v1",null,null,null,null,null,"archived",null,null,null,"5"])", 1, 0,
     R"({"id":"v1","company_id":null,"code":null,"name":null,"status":null})"},
    {"analysis_IdPayload", read_as<an::IdPayload>, R"(["v1",null])", 1, 0,
     R"({"id":"v1","company_id":null})"},
    {"TagPayload", read_as<an::TagPayload>, R"([null,7,1,"d1","v1"])", 5, 4, "", 1},
    {"TagBatchItem", read_as<an::TagBatchItem>, R"([7,1,"d1","v1"])", 4, 3, ""},
    {"TagBatchPayload", read_as<an::TagBatchPayload>, R"([null,[[7,1,"d1","v1"]]])", 2, 1, ""},
    {"UntagPayload", read_as<an::UntagPayload>, R"([null,7,1,"d1"])", 4, 3, "", 1},
    {"CreateSectionBody", read_as<CreateSectionBody>,
     R"([null,"pl_expenses","Huisvesting",null,null,null,null])", 7, 6, ""},
    {"UpdateSectionBody", read_as<UpdateSectionBody>, R"([4,null,null,"Huur",null,null,null,null])",
     8, 7, ""},
    {"AddSectionAccountBody", read_as<AddSectionAccountBody>, R"([null,4,"4300",null,null])", 5, 4,
     ""},
    {"BulkMappingItem", read_as<BulkMappingItem>, R"([4,null,"4300",null,null])", 5, 4, ""},
    {"BulkMappingBody", read_as<BulkMappingBody>, R"([null,[]])", 2, 1, ""},
    {"ReorderItem", read_as<ReorderItem>, R"([4,1])", 2, 1, ""},
    {"ReorderBody", read_as<ReorderBody>, R"([null,[[4,1]]])", 2, 1, ""},
    {"AutoAssignBody", read_as<AutoAssignBody>, R"([null])", 1, 0, ""},
    {"ConfigImportBody", read_as<ConfigImportBody>, R"([null,"replace",{"sections":[]}])", 3, 2, "",
     2},
    {"CreateFixedAssetBody", read_as<CreateFixedAssetBody>,
     R"([null,"Auto",null,"2024-01-01","25000",null,null,null,null,null,null,null,null])", 13, 12,
     ""},
    {"UpdateFixedAssetBody", read_as<UpdateFixedAssetBody>,
     R"(["fa1",null,null,null,null,null,null,null,null,null,null,"",null,null])", 14, 13, ""},
    {"BookVoorraadMutationBody", read_as<BookVoorraadMutationBody>,
     R"([null,2024,"3000","7000","5000",null,12,null,null])", 4, 3,
     R"({"company_id":null,"fiscal_year":2024,"voorraad_account_id":"3000",)"
     R"("kostprijs_account_id":"7000","target_closing_balance":null,"mutation_amount":null,)"
     R"("period_number":null,"journal_id":null,"description":null})"},
    {"BookCorrectionBody", read_as<BookCorrectionBody>,
     R"([null,2024,"s1","1000",null,"0800","c","MEMO"])", 6, 5,
     R"({"company_id":null,"fiscal_year":2024,"stakeholder_id":"s1",)"
     R"("target_opening_balance":"1000","target_account_id":null,"offset_account_id":"0800",)"
     R"("description":null,"journal_id":null})"},
    {"CreateStakeholderBody", read_as<CreateStakeholderBody>,
     R"([null,"Jan",null,null,null,null,null,null])", 8, 7, ""},
    {"UpdateStakeholderBody", read_as<UpdateStakeholderBody>,
     R"(["s1",null,null,null,null,null,null,null,null])", 9, 8, ""},
    {"ProfitShareRow", read_as<ProfitShareRow>, R"([null,null,"s1",2024,"50","100",null])", 5, 4,
     R"({"id":null,"company_id":null,"stakeholder_id":"s1","fiscal_year":2024,"share_pct":"50",)"
     R"("fixed_interest_amount":"0","notes":null})",
     2},
    {"UpsertTextBody", read_as<UpsertTextBody>, R"([null,"intro","Tekst"])", 3, 2, ""},
    {"SuggestionRuleDto", read_as<SuggestionRuleDto>,
     R"([null,"global",null,"80","ProfitLoss","Omzet",5,null])", 6, 5,
     R"({"id":null,"scope":"global","prefix":"80","account_type":"ProfitLoss",)"
     R"("section_label":"Omzet","priority":0})",
     1},
    {"ExclusionRuleDto", read_as<ExclusionRuleDto>,
     R"([null,"company","acme","prefix","09","all",null])", 5, 4,
     R"({"id":null,"scope":"company","company_id":"acme","match_type":"prefix","pattern":"09",)"
     R"("target_scope":"pl_all"})"},
    {"ImportData", read_as<ImportData>, R"([[],[]])", 0, 0,
     R"({"suggestions":[],"exclusions":[]})"},
    {"ImportBody", read_as<ImportBody>, R"([null,"merge",[]])", 3, 2, "", 2},
    {"PromoteBody", read_as<PromoteBody>, R"(["suggestion",[1],null])", 3, 2, ""},
    {"CopyBody", read_as<CopyBody>, R"(["a","b",[1],["exclusion"]])", 2, 1,
     R"({"source_company_id":"a","target_company_id":"b","rule_ids":[],)"
     R"("kinds":["suggestion","exclusion"]})"},
};

}  // namespace
}  // namespace korvanta::queries::golden

// Turns the two tables above into the suites ReportsDescriptions and ReportsArrayForms, with one
// test per row named after the row's first string. A new record needs a row in each table: nothing
// here compares the tables, so a record listed in only one of them is simply tested in one way.
KORVANTA_GOLDEN_FAMILY(Reports, kDescriptions, kArrays)
