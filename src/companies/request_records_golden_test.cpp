// Golden rows of the request records of this area: their declarations and array forms.

#include "companies/company_records.h"
#include "testing/record_golden.h"

namespace korvanta::companies {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text gives the record's name, its number of fields and then the fields in declaration
// order, so adding, reordering or making a field optional must be followed here.
const DescriptionRow kGoldenDescriptions[] = {
    {"CreateCompanyBody", ::korvanta::json::describe<CreateCompanyBody>,
     "CreateCompanyBody 2 | id s req | name s req"},
    {"UpdateCompanyBody", ::korvanta::json::describe<UpdateCompanyBody>,
     "UpdateCompanyBody 8 | name s opt | tax_ident s opt | tax_registration_country s opt"
     " | street s opt | city s opt | postal_code s opt | country s opt | kvk_number s opt"},
    {"WorkflowBody", ::korvanta::json::describe<WorkflowBody>, "WorkflowBody 2 | status s req | note s opt"},
};

// Fields go by position, with null holding the place of an absent optional one: kvk_number is
// eighth, so six nulls stand between it and name.
const ArrayRow kGoldenArrays[] = {
    {"CreateCompanyBody", read_as<CreateCompanyBody>, R"(["acme","Acme BV"])", 2, 1, ""},
    {"UpdateCompanyBody", read_as<UpdateCompanyBody>,
     R"(["Acme",null,null,null,null,null,null,"123"])", 8, 7, ""},
    {"WorkflowBody", read_as<WorkflowBody>, R"(["intake",null])", 2, 1, ""},
};

}  // namespace

// Both tables have internal linkage, so they can only be registered from this source file.
KORVANTA_GOLDEN_FAMILY(CompaniesRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::companies
