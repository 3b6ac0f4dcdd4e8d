// Golden rows of the request records of this area: their declarations and array forms.

#include "coa_templates/apply_records.h"
#include "testing/record_golden.h"

namespace korvanta::coa_templates {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

const DescriptionRow kGoldenDescriptions[] = {
    {"ApplyBody", ::korvanta::json::describe<coa_templates::ApplyBody>,
     "ApplyBody 3 | company_id s opt | template_id s req | selected_account_ids [s] tail"},
};

const ArrayRow kGoldenArrays[] = {
    {"ApplyBody", read_as<coa_templates::ApplyBody>, R"([null,"nl-bv",["8000"]])", 2, 1,
     R"({"company_id":null,"template_id":"nl-bv","selected_account_ids":null})"},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(CoaTemplatesRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::coa_templates
