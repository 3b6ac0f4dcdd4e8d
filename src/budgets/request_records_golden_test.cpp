// Golden rows of the request records of this area: their declarations and array forms.

#include "budgets/budget_records.h"
#include "testing/record_golden.h"

namespace korvanta::budgets {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text gives the record's name, its number of fields and then the fields in order with type
// and presence. The order matters because the array forms below carry no field names: swapping
// `month` and `amount` in a declaration changes how posted arrays are read.
const DescriptionRow kGoldenDescriptions[] = {
    {"UpsertBody", ::korvanta::json::describe<UpsertBody>,
     "UpsertBody 6 | company_id s opt | fiscal_year i32 req | account_id s req | month u8 req"
     " | amount s req | note s tail"},
    {"BulkItem", ::korvanta::json::describe<BulkItem>,
     "BulkItem 4 | account_id s req | month u8 req | amount s req | note s tail"},
    {"budgets_BulkBody", ::korvanta::json::describe<BulkBody>,
     "BulkBody 3 | company_id s opt | fiscal_year i32 req | items [{BulkItem}] req"},
    {"CopyFromBody", ::korvanta::json::describe<CopyFromBody>,
     "CopyFromBody 5 | company_id s opt | source_year i32 req | target_year i32 req"
     " | multiplier s tail | overwrite bool def false"},
    {"AlertParams", ::korvanta::json::describe<AlertParams>,
     "AlertParams 5 | company_id s opt | year i32 req | through_month u8 opt | to s opt"
     " | dry_run bool def false"},
};

// Where a row has an expected text, it equals the array cut to the first number's length with the
// remaining fields at their defaults. CopyFromBody cut to 3 keeps null, 2023 and 2024, so "1.05"
// and true give way to a null multiplier and overwrite false.
const ArrayRow kGoldenArrays[] = {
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
};

}  // namespace

// The macro stands outside the unnamed namespace but in the same file, where both tables can still
// be named.
KORVANTA_GOLDEN_FAMILY(BudgetsRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::budgets
