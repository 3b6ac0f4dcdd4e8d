// Golden rows of the request records of this area: their declarations and array forms.

#include "bulk_edit/bulk_request_records.h"
#include "testing/record_golden.h"

namespace korvanta::bulk_edit {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// The describe functions are stored here, not called. The words opt, def and req mirror json::opt,
// json::def and json::req in the schema; the def entry spells out the filter an absent one
// becomes, six nulls, which narrows nothing.
const DescriptionRow kGoldenDescriptions[] = {
    {"BulkFilter", ::korvanta::json::describe<bulk_edit::BulkFilter>,
     "BulkFilter 6 | account_id s opt | journal_id s opt | date_from s opt | date_to s opt"
     " | fiscal_year i32 opt | relation_id s opt"},
    {"BulkRequest", ::korvanta::json::describe<bulk_edit::BulkRequest>,
     R"(BulkRequest 3 | company_id s opt)"
     R"( | filter {BulkFilter} def {"account_id":null,"journal_id":null,"date_from":null,)"
     R"("date_to":null,"fiscal_year":null,"relation_id":null} | action ^BulkAction req)"},
};

// In array form a value belongs to a member by its position alone: "BANK" is second, so
// journal_id, and 2024 fifth, so fiscal_year.
const ArrayRow kGoldenArrays[] = {
    {"BulkFilter", read_as<bulk_edit::BulkFilter>, R"([null,"BANK",null,null,2024,null])", 6, 5,
     ""},
    {"BulkRequest", read_as<bulk_edit::BulkRequest>, R"([null,{},{"type":"recompute_margin"}])", 3,
     2, "", 0},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(BulkEditRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::bulk_edit
