// Golden rows of the request records of this area: their declarations and array forms.

#include "relations/relation_records.h"
#include "testing/record_golden.h"

namespace korvanta::relations {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text gives the record's name, its number of fields and then the fields in declared order,
// marked required or optional. Adding, renaming, reordering or loosening a field changes the text,
// so a row here must change along with the declaration.
const DescriptionRow kGoldenDescriptions[] = {
    {"Relation", ::korvanta::json::describe<relations::Relation>,
     "Relation 14 | company_id s req | id s req | name s req | contact s opt | telephone s opt"
     " | fax s opt | email s opt | website s opt | commerce_nr s opt"
     " | tax_registration_country s req | tax_ident s opt | street_address {Address} req"
     " | postal_address {Address} opt | bank_accounts [{BankAccount}] req"},
    {"Address", ::korvanta::json::describe<relations::Address>,
     "Address 4 | street s req | city s req | postal_code s req | country s req"},
    {"BankAccount", ::korvanta::json::describe<relations::BankAccount>,
     "BankAccount 2 | account_nr s req | bank_id s opt"},
};

// The array form has no field names: a value is known by its position alone, and an unset optional
// holds its place as null. In the Relation row the null after the street address is the missing
// postal address, and the accounts come last as a list of pairs.
const ArrayRow kGoldenArrays[] = {
    {"Relation", read_as<relations::Relation>,
     R"(["acme","R1","Jansen",null,null,null,null,null,null,"NL",null,)"
     R"(["Straat 1","Utrecht","3511AA","NL"],null,[["NL91ABNA0417164300",null]]])",
     14, 13, ""},
    {"Address", read_as<relations::Address>, R"(["Straat 1","Utrecht","3511AA","NL"])", 4, 3, ""},
    {"BankAccount", read_as<relations::BankAccount>, R"(["NL91ABNA0417164300",null])", 2, 1, ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(RelationsRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::relations
