// Golden rows of the request records of this area: their declarations and array forms.

#include "scenarios/scenario_records.h"
#include "testing/record_golden.h"

namespace korvanta::scenarios {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"CreateScenarioBody", ::korvanta::json::describe<scenarios::CreateScenarioBody>,
     "CreateScenarioBody 3 | company_id s opt | label s req | note s opt"},
};

const ArrayRow kGoldenArrays[] = {
    {"CreateScenarioBody", read_as<scenarios::CreateScenarioBody>, R"([null,"Groei",null])", 3, 2,
     ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(ScenariosRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::scenarios
