// Golden rows of the request records of this area: their declarations and array forms.

#include "ocr/ocr_records.h"
#include "testing/record_golden.h"

namespace korvanta::ocr {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// These strings pin field order as well as names and kinds: the array form has no names, so moving
// a field in the record changes what each position means to a caller.
const DescriptionRow kGoldenDescriptions[] = {
    {"LearnBody", ::korvanta::json::describe<ocr::LearnBody>,
     "LearnBody 5 | supplier s req | account_id s req | vat_rate u8 tail | relation_id s tail"
     " | company_id s tail"},
    {"DismissRuleBody", ::korvanta::json::describe<ocr::DismissRuleBody>,
     "DismissRuleBody 2 | company_id s opt | supplier_pattern s req"},
};

// The LearnBody array follows the declared order, so 21 is the vat_rate; the object expected
// beside it keeps only the two required fields and has null for the three tail ones.
const ArrayRow kGoldenArrays[] = {
    {"LearnBody", read_as<ocr::LearnBody>, R"(["Shell","4500",21,"R1","acme"])", 2, 1,
     R"({"supplier":"Shell","account_id":"4500","vat_rate":null,"relation_id":null,)"
     R"("company_id":null})"},
    {"DismissRuleBody", read_as<ocr::DismissRuleBody>, R"([null,"shell"])", 2, 1, ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(OcrRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::ocr
