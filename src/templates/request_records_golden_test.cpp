// Golden rows of the request records of this area: their declarations and array forms.

#include "templates/template_records.h"
#include "testing/record_golden.h"

namespace korvanta::templates {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text gives the record's name, its member count, and then each member's JSON name, type and
// whether it is required, in order. Renaming, reordering or loosening a member of a request record
// therefore fails here until the row is changed too.
const DescriptionRow kGoldenDescriptions[] = {
    {"BookingTemplate", ::korvanta::json::describe<templates::BookingTemplate>,
     "BookingTemplate 14 | id s opt | company_id s req | name s req | description s opt"
     " | journal_id s req | lines [{TemplateLine}] req | relation_id s opt | match_iban s opt"
     " | match_name_contains s opt | is_recurring bool opt | recurrence_interval s opt"
     " | recurring_day i32 opt | next_run_date s opt | last_run_date s opt"},
    {"RunOneBody", ::korvanta::json::describe<templates::RunOneBody>,
     "RunOneBody 2 | company_id s opt | id s req"},
    {"RunBody", ::korvanta::json::describe<templates::RunBody>, "RunBody 1 | company_id s opt"},
};

// In the array form a value is known by its position, so an absent member needs a null to hold its
// place: in [null,"t1"] the company_id is absent and the id is t1. A template's lines are arrays
// within the array.
const ArrayRow kGoldenArrays[] = {
    {"BookingTemplate", read_as<templates::BookingTemplate>,
     R"([null,"acme","Huur",null,"MEMO",[["4300","Huur","1000.00","Debit",null]],null,null,)"
     R"(null,true,"monthly",1,"2024-02-01",null])",
     14, 13, ""},
    {"RunOneBody", read_as<templates::RunOneBody>, R"([null,"t1"])", 2, 1, "", 0},
    {"RunBody", read_as<templates::RunBody>, R"([null])", 1, 0, ""},
    {"TemplateLine", read_as<templates::TemplateLine>, R"(["4300","Huur",null,"Debit",null])", 5, 4,
     ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(TemplatesRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::templates
