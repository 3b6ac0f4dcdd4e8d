// Golden rows of the request records of this area: their declarations and array forms.

#include "analysis/analysis_records.h"
#include "testing/record_golden.h"

namespace korvanta::analysis {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;
namespace an = analysis;

// Each text gives the record's name, its number of members, then every member in order with its
// kind and presence. Order matters because the array form is read by position. `clear_tail` marks
// the members for which null differs from absent, the ones the repository's updates bind as flag
// and value; a plain `tail` may just be left out. Adding, moving or retyping a member means
// changing its row here and its array below.
const DescriptionRow kGoldenDescriptions[] = {
    {"DimensionPayload", ::korvanta::json::describe<an::DimensionPayload>,
     "DimensionPayload 7 | company_id s tail | code s req | name s req | description s tail"
     " | icon s tail | sort_order i64 def 0 | active bool def true"},
    {"UpdateDimensionPayload", ::korvanta::json::describe<an::UpdateDimensionPayload>,
     "UpdateDimensionPayload 8 | id s req | company_id s tail | code s tail | name s tail"
     " | description s clear_tail | icon s clear_tail | sort_order i64 tail | active bool tail"},
    {"ValuePayload", ::korvanta::json::describe<an::ValuePayload>,
     "ValuePayload 10 | company_id s tail | dimension_id s req | code s req | name s req"
     " | description s tail | parent_id s tail | start_date s tail | end_date s tail"
     " | lead_user_id s tail | budget_amount s tail"},
    {"UpdateValuePayload", ::korvanta::json::describe<an::UpdateValuePayload>,
     "UpdateValuePayload 11 | id s req | company_id s tail | code s tail | name s tail"
     " | description s clear_tail | parent_id s clear_tail | status s tail"
     " | start_date s clear_tail | end_date s clear_tail | lead_user_id s clear_tail"
     " | budget_amount s clear_tail"},
    {"analysis_IdPayload", ::korvanta::json::describe<an::IdPayload>,
     "IdPayload 2 | id s req | company_id s tail"},
    {"TagPayload", ::korvanta::json::describe<an::TagPayload>,
     "TagPayload 5 | company_id s tail | transaction_id i64 req | line_nr i64 req"
     " | dimension_id s req | value_id s req"},
    {"TagBatchItem", ::korvanta::json::describe<an::TagBatchItem>,
     "TagBatchItem 4 | transaction_id i64 req | line_nr i64 req | dimension_id s req"
     " | value_id s req"},
    {"TagBatchPayload", ::korvanta::json::describe<an::TagBatchPayload>,
     "TagBatchPayload 2 | company_id s tail | tags [{TagBatchItem}] req"},
    {"UntagPayload", ::korvanta::json::describe<an::UntagPayload>,
     "UntagPayload 4 | company_id s tail | transaction_id i64 req | line_nr i64 req"
     " | dimension_id s req"},
};

// In each row the first number is the position, counted from 1, of the last required member, and
// the second is one less. DimensionPayload has 3 and 2, since `name` is its third member. Its
// expected object shows what follows `name` at the defaults, sort_order 0 and active true,
// although the array itself holds 3 and false. In the two update records the clearable members are
// missing from the expected object, while other absent members appear as null. A batch nests its
// items as arrays too: [7,1,"d1","v1"] is one tag.
const ArrayRow kGoldenArrays[] = {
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
};

}  // namespace

// Both tables list the same records under the same labels in the same order; keep them in step
// when a record is added. The call stands outside the unnamed namespace but in the same file,
// where the tables' names are still visible.
KORVANTA_GOLDEN_FAMILY(AnalysisRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::analysis
