// Golden rows of the request records of this area: their declarations and array forms.

#include "email/email_records.h"
#include "testing/record_golden.h"

namespace korvanta::email {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text pins a record's name, its field count and every field's name, type and optionality in
// order, so a change to any of these shows up here.
const DescriptionRow kGoldenDescriptions[] = {
    {"SendMonthlyPlBody", ::korvanta::json::describe<email::SendMonthlyPlBody>,
     "SendMonthlyPlBody 4 | company_id s opt | year i32 req | month u8 req | to s opt"},
    {"SendWeeklySummaryBody", ::korvanta::json::describe<email::SendWeeklySummaryBody>,
     "SendWeeklySummaryBody 2 | company_id s opt | to s opt"},
};

// Array values match fields by position: in the first row company_id is null, year 2024, month 3
// and to null. Reordering fields would change what such an array means.
const ArrayRow kGoldenArrays[] = {
    {"SendMonthlyPlBody", read_as<email::SendMonthlyPlBody>, R"([null,2024,3,null])", 4, 3, ""},
    {"SendWeeklySummaryBody", read_as<email::SendWeeklySummaryBody>, R"([null,null])", 2, 1, "", 0},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(EmailRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::email
