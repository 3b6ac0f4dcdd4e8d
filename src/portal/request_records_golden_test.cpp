// Golden rows of the request records of this area: their declarations and array forms.

#include "portal/portal_records.h"
#include "testing/record_golden.h"

namespace korvanta::portal {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"PostMessageBody", ::korvanta::json::describe<PostMessageBody>,
     "PostMessageBody 2 | company_id s opt | body s req"},
    {"CreateEntryBody", ::korvanta::json::describe<CreateEntryBody>,
     "CreateEntryBody 5 | company_id s opt | action s req | minutes i64 req | note s opt"
     " | entry_date s opt"},
    {"BulkJaarrekeningBody", ::korvanta::json::describe<BulkJaarrekeningBody>,
     "BulkJaarrekeningBody 4 | company_ids [s] req | fiscal_year i32 req"
     " | post_result_destination bool def false | exclude_result_accounts bool def false"},
    {"BulkWorkflowBody", ::korvanta::json::describe<BulkWorkflowBody>,
     "BulkWorkflowBody 3 | company_ids [s] req | status s req | note s opt"},
};

const ArrayRow kGoldenArrays[] = {
    {"PostMessageBody", read_as<PostMessageBody>, R"([null,"Vraag"])", 2, 1, ""},
    {"CreateEntryBody", read_as<CreateEntryBody>, R"([null,"boeken",30,null,null])", 5, 4, ""},
    {"BulkJaarrekeningBody", read_as<BulkJaarrekeningBody>, R"([["acme"],2024,true,true])", 2, 1,
     R"({"company_ids":["acme"],"fiscal_year":2024,"post_result_destination":false,)"
     R"("exclude_result_accounts":false})"},
    {"BulkWorkflowBody", read_as<BulkWorkflowBody>, R"([["acme"],"intake",null])", 3, 2, ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(PortalRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::portal
