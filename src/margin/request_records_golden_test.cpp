// Golden rows of the request records of this area: their declarations and array forms.

#include "margin/margin_records.h"
#include "testing/record_golden.h"

namespace korvanta::margin {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text pins the record's name, its number of fields and then, in schema order, every key with
// its type and whether it is required. Renaming, reordering or adding a field, or turning opt into
// req, means changing the row here as well.
const DescriptionRow kGoldenDescriptions[] = {
    {"CreateGoodBody", ::korvanta::json::describe<CreateGoodBody>,
     "CreateGoodBody 9 | company_id s opt | description s req | purchase_date s req"
     " | purchase_price s req | purchase_relation_id s opt | category s opt | auto_book bool opt"
     " | payment_account s opt | journal_id s opt"},
    {"SellGoodBody", ::korvanta::json::describe<SellGoodBody>,
     "SellGoodBody 7 | company_id s opt | good_id s req | sale_date s req | sale_price s req"
     " | sale_relation_id s opt | payment_account s opt | journal_id s opt"},
    {"WriteOffBody", ::korvanta::json::describe<WriteOffBody>,
     "WriteOffBody 3 | company_id s opt | good_id s req | reason s opt"},
};

// Elements are matched by position, so null stands in for each optional field left out. In the
// SellGoodBody row "G1" is good_id and "150" is sale_price.
const ArrayRow kGoldenArrays[] = {
    {"CreateGoodBody", read_as<CreateGoodBody>,
     R"([null,"Schilderij","2024-01-01","100",null,"art",true,null,null])", 9, 8, ""},
    {"SellGoodBody", read_as<SellGoodBody>, R"([null,"G1","2024-02-01","150",null,null,null])", 7,
     6, ""},
    {"WriteOffBody", read_as<WriteOffBody>, R"([null,"G1",null])", 3, 2, ""},
};

}  // namespace

KORVANTA_GOLDEN_FAMILY(MarginRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::margin
