// Golden rows of the request records of this area: their declarations and array forms.

#include "vat/return_status_records.h"
#include "vat/vat_records.h"
#include "testing/record_golden.h"

namespace korvanta::vat {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text starts with the record's name and its number of members, then gives each member's kind
// and presence in declaration order. `opt` and `tail` are different declarations: in
// `MarkFiledBody`, company_id uses `json::opt` while reference and rubrieken use `json::opt_tail`.
// A `def ""` member falls back to an empty string, not to null.
const DescriptionRow kGoldenDescriptions[] = {
    {"VatCode", ::korvanta::json::describe<VatCode>,
     "VatCode 6 | company_id s req | id s req | description s req | rate dec req"
     " | to_pay_account_id s opt | to_claim_account_id s opt"},
    {"VatRatePeriod", ::korvanta::json::describe<VatRatePeriod>,
     "VatRatePeriod 7 | id i64 opt | company_id s req | vat_code_id s req | rate dec req"
     " | valid_from date req | valid_to date opt | description s opt"},
    {"SuppletiePdfBody", ::korvanta::json::describe<SuppletiePdfBody>,
     R"(SuppletiePdfBody 9 | company_name s def "" | kvk s tail | btw_nr s tail)"
     R"( | fiscal_year i32 req | rows [{SuppletieRow}] req | total_aangegeven s def "")"
     R"( | total_correct s def "" | total_verschil s def "" | generated_on s def "")"},
    {"SuppletieRow", ::korvanta::json::describe<SuppletieRow>,
     R"(SuppletieRow 5 | rubriek s req | label s req | aangegeven s def "" | correct s def "")"
     R"( | verschil s def "")"},
    {"MarkFiledBody", ::korvanta::json::describe<MarkFiledBody>,
     "MarkFiledBody 6 | company_id s opt | fiscal_year i32 req | period_type s req"
     " | period_number i64 req | reference s tail | rubrieken json tail"},
    {"SaveObMappingBody", ::korvanta::json::describe<SaveObMappingBody>,
     "SaveObMappingBody 4 | company_id s opt | rubriek s req | account_ids [s] req"
     " | description s opt"},
    {"EnableBody", ::korvanta::json::describe<EnableBody>,
     "EnableBody 3 | company_id s opt | start_date s tail | threshold s tail"},
    {"DisableBody", ::korvanta::json::describe<DisableBody>,
     "DisableBody 2 | company_id s opt | reason s tail"},
};

// The first number is how many leading elements suffice, and the JSON is the record read from just
// those. For `MarkFiledBody`, 4 of the 6 elements take it through period_number, so reference and
// rubrieken become null. Plain `opt` members still count: `VatCode` ends in two of them and needs
// all 6, so its JSON text is empty. In `SuppletiePdfBody` the two `tail` members kvk and btw_nr
// stand before the required fiscal_year and rows, so 5 elements are needed.
const ArrayRow kGoldenArrays[] = {
    {"VatCode", read_as<VatCode>, R"(["acme","V21","Hoog","21",null,null])", 6, 5, ""},
    {"VatRatePeriod", read_as<VatRatePeriod>, R"([null,"acme","V21","21","2024-01-01",null,null])",
     7, 6, ""},
    {"SuppletiePdfBody", read_as<SuppletiePdfBody>,
     R"(["Acme","123","NL1B01",2023,[],"1","2","1","2024-04-01"])", 5, 4,
     R"({"company_name":"Acme","kvk":"123","btw_nr":"NL1B01","fiscal_year":2023,"rows":[],)"
     R"("total_aangegeven":"","total_correct":"","total_verschil":"","generated_on":""})",
     3},
    {"SuppletieRow", read_as<SuppletieRow>, R"(["1a","Leveringen","100","110","10"])", 2, 1,
     R"({"rubriek":"1a","label":"Leveringen","aangegeven":"","correct":"","verschil":""})"},
    {"MarkFiledBody", read_as<MarkFiledBody>, R"([null,2024,"quarter",1,"ack",{"1a":"100"}])", 4, 3,
     R"({"company_id":null,"fiscal_year":2024,"period_type":"quarter","period_number":1,)"
     R"("reference":null,"rubrieken":null})"},
    {"SaveObMappingBody", read_as<SaveObMappingBody>, R"([null,"r1a_revenue",["8000"],null])", 4, 3,
     ""},
    {"EnableBody", read_as<EnableBody>, R"([null,"2024-01-01","20000.00"])", 1, 0,
     R"({"company_id":null,"start_date":null,"threshold":null})"},
    {"DisableBody", read_as<DisableBody>, R"(["acme","klein"])", 1, 0,
     R"({"company_id":"acme","reason":null})"},
};

}  // namespace

// Both tables list the same records in the same order. A change to a record's members usually
// touches its row in each.
KORVANTA_GOLDEN_FAMILY(VatRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::vat
