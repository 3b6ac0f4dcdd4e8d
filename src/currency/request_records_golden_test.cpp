// Golden rows of the request records of this area: their declarations and array forms.

#include "currency/currency_records.h"
#include "testing/record_golden.h"

namespace korvanta::currency {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text holds the record's name, its number of members, then each member in declaration order
// with its kind and presence. Adding a member changes both the count and the list.
const DescriptionRow kGoldenDescriptions[] = {
    {"SaveCurrencyBody", ::korvanta::json::describe<SaveCurrencyBody>,
     "SaveCurrencyBody 5 | code s req | name s req | symbol s opt | decimals i32 opt"
     " | active bool opt"},
    {"ToggleCurrencyBody", ::korvanta::json::describe<ToggleCurrencyBody>,
     "ToggleCurrencyBody 2 | code s req | active bool req"},
    {"SaveRateBody", ::korvanta::json::describe<SaveRateBody>,
     "SaveRateBody 4 | from_currency s req | to_currency s opt | rate s req | date s req"},
};

// The arrays give members by position, with null where an optional one is absent: the last three
// of SaveCurrencyBody and `to_currency` of SaveRateBody.
const ArrayRow kGoldenArrays[] = {
    {"SaveCurrencyBody", read_as<SaveCurrencyBody>, R"(["USD","US dollar",null,null,null])", 5, 4,
     ""},
    {"ToggleCurrencyBody", read_as<ToggleCurrencyBody>, R"(["USD",false])", 2, 1, ""},
    {"SaveRateBody", read_as<SaveRateBody>, R"(["USD",null,"0.92","2024-01-01"])", 4, 3, ""},
};

}  // namespace

// A request record is covered here only through its rows in these two tables.
KORVANTA_GOLDEN_FAMILY(CurrencyRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::currency
