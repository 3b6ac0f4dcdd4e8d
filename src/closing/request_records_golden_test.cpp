// Golden rows of the request records of this area: their declarations and array forms.

#include "closing/yearend_records.h"
#include "testing/record_golden.h"

namespace korvanta::closing {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"ChecklistStepBody", ::korvanta::json::describe<closing::ChecklistStepBody>,
     "ChecklistStepBody 4 | company_id s opt | completed bool opt | marked_na bool opt"
     " | notes s opt"},
};

const ArrayRow kGoldenArrays[] = {
    {"ChecklistStepBody", read_as<closing::ChecklistStepBody>, R"([null,true,null,null])", 4, 3,
     ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(ClosingRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::closing
