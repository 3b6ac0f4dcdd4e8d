// Golden rows of the request records of this area: their declarations and array forms.

#include "demo/records.h"
#include "testing/record_golden.h"

namespace korvanta::demo {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"SeedBody", ::korvanta::json::describe<SeedBody>,
     "SeedBody 2 | company_id s opt | wipe_existing bool def false"},
};

const ArrayRow kGoldenArrays[] = {
    {"SeedBody", read_as<SeedBody>, R"([null,true])", 1, 0,
     R"({"company_id":null,"wipe_existing":false})"},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(DemoRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::demo
