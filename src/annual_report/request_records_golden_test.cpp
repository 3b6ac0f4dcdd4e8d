// Golden rows of the request records of this area: their declarations and array forms.

#include "annual_report/config_import_records.h"
#include "annual_report/data_records.h"
#include "annual_report/structure_records.h"
#include "testing/record_golden.h"

namespace korvanta::annual_report {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each row ties a record to the text its description must give: the record's name, its number of
// fields, then the fields in order with type and kind. CreateSectionBody thus starts with 7 and
// lists seven fields, and BulkMappingBody shows its list of nested records as [{BulkMappingItem}].
// The kinds are req, opt, tail, and def followed by the default, as in def "merge". Order is part
// of the text, so adding, removing, renaming or moving a field, or turning an opt into a tail,
// means changing the row here. The records stand in the same order as in the array table below.
const DescriptionRow kGoldenDescriptions[] = {
    {"CreateSectionBody", ::korvanta::json::describe<CreateSectionBody>,
     "CreateSectionBody 7 | company_id s opt | parent s req | label s req | sort_order i64 opt"
     " | show_detail bool opt | calculated bool opt | calculated_formula s opt"},
    {"UpdateSectionBody", ::korvanta::json::describe<UpdateSectionBody>,
     "UpdateSectionBody 8 | id i64 req | company_id s opt | parent s opt | label s opt"
     " | sort_order i64 opt | show_detail bool opt | calculated bool opt"
     " | calculated_formula s opt"},
    {"AddSectionAccountBody", ::korvanta::json::describe<AddSectionAccountBody>,
     "AddSectionAccountBody 5 | company_id s opt | section_id i64 req | account_id s req"
     " | sub_label s opt | sort_order i64 opt"},
    {"BulkMappingItem", ::korvanta::json::describe<BulkMappingItem>,
     "BulkMappingItem 5 | section_id i64 req | company_id s opt | account_id s req"
     " | sub_label s opt | sort_order i64 opt"},
    {"BulkMappingBody", ::korvanta::json::describe<BulkMappingBody>,
     "BulkMappingBody 2 | company_id s opt | mappings [{BulkMappingItem}] req"},
    {"ReorderItem", ::korvanta::json::describe<ReorderItem>, "ReorderItem 2 | id i64 req | sort_order i64 req"},
    {"ReorderBody", ::korvanta::json::describe<ReorderBody>,
     "ReorderBody 2 | company_id s opt | items [{ReorderItem}] req"},
    {"AutoAssignBody", ::korvanta::json::describe<AutoAssignBody>, "AutoAssignBody 1 | company_id s opt"},
    {"ConfigImportBody", ::korvanta::json::describe<ConfigImportBody>,
     R"(ConfigImportBody 3 | company_id s tail | mode s def "merge" | data json req)"},
    {"CreateFixedAssetBody", ::korvanta::json::describe<CreateFixedAssetBody>,
     "CreateFixedAssetBody 13 | company_id s opt | description s req | category s opt"
     " | purchase_date s req | purchase_price s req | depreciation_method s opt"
     " | depreciation_years i64 opt | asset_account_id s opt"
     " | accumulated_depreciation_account_id s opt | expense_account_id s opt"
     " | disposed_date s opt | residual_value s opt | notes s opt"},
    {"UpdateFixedAssetBody", ::korvanta::json::describe<UpdateFixedAssetBody>,
     "UpdateFixedAssetBody 14 | id s req | company_id s opt | description s opt | category s opt"
     " | purchase_date s opt | purchase_price s opt | depreciation_method s opt"
     " | depreciation_years i64 opt | asset_account_id s opt"
     " | accumulated_depreciation_account_id s opt | expense_account_id s opt"
     " | disposed_date s opt | residual_value s opt | notes s opt"},
    {"BookVoorraadMutationBody", ::korvanta::json::describe<BookVoorraadMutationBody>,
     "BookVoorraadMutationBody 9 | company_id s tail | fiscal_year i32 req"
     " | voorraad_account_id s req | kostprijs_account_id s req | target_closing_balance s tail"
     " | mutation_amount s tail | period_number u8 tail | journal_id s tail"
     " | description s tail"},
    {"BookCorrectionBody", ::korvanta::json::describe<BookCorrectionBody>,
     "BookCorrectionBody 8 | company_id s opt | fiscal_year i32 req | stakeholder_id s req"
     " | target_opening_balance s req | target_account_id s opt | offset_account_id s req"
     " | description s tail | journal_id s tail"},
    {"CreateStakeholderBody", ::korvanta::json::describe<CreateStakeholderBody>,
     "CreateStakeholderBody 8 | company_id s opt | name s req | role s opt | share_pct s opt"
     " | capital_account_id s opt | current_account_id s opt | interest_rate_pct s opt"
     " | sort_order i64 opt"},
    {"UpdateStakeholderBody", ::korvanta::json::describe<UpdateStakeholderBody>,
     "UpdateStakeholderBody 9 | id s req | company_id s opt | name s opt | role s opt"
     " | share_pct s opt | capital_account_id s opt | current_account_id s opt"
     " | interest_rate_pct s opt | sort_order i64 opt"},
    {"ProfitShareRow", ::korvanta::json::describe<ProfitShareRow>,
     R"(ProfitShareRow 7 | id i64 tail | company_id s tail | stakeholder_id s req)"
     R"( | fiscal_year i32 req | share_pct s req | fixed_interest_amount s def "0")"
     R"( | notes s tail)"},
    {"UpsertTextBody", ::korvanta::json::describe<UpsertTextBody>,
     "UpsertTextBody 3 | company_id s opt | key s req | value s req"},
};

// Each row gives a record as a JSON array, where a value's position alone says which field it
// fills: section_id is second in AddSectionAccountBody, [null,4,...], but first in
// BulkMappingItem, [4,null,...]. The first number is the count of values up to the last req or opt
// field, the second is one less. An opt field keeps its place as null, while tail and def fields
// at the end don't count. BookVoorraadMutationBody has nine values, but its last req field is the
// fourth, so it has 4 and 3; CreateSectionBody ends in an opt field and has 7 and 6.
const ArrayRow kGoldenArrays[] = {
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
};

}  // namespace

// Both tables go in whole, so a further record needs a row in each and no change here. Where a row
// spells out an object, it is the record as read from just the first values, as many as the row's
// first number. ProfitShareRow keeps five of its seven, so fixed_interest_amount is its default
// "0" and not the "100" in the array, and notes is null. BookCorrectionBody keeps six of eight, so
// the "c" and "MEMO" at its end become null. Moving a req field behind the tail fields therefore
// changes the numbers as well as the object.
KORVANTA_GOLDEN_FAMILY(AnnualReportRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::annual_report
