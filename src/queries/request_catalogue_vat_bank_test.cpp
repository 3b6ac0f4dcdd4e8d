// Golden rows of the VAT, KOR, margin-scheme, currency and bank request records.

#include "bank/bank_records.h"
#include "currency/currency_records.h"
#include "margin/margin_records.h"
#include "queries/request_catalogue_test.h"
#include "vat/return_status_records.h"
#include "vat/vat_records.h"

namespace korvanta::queries::golden {
namespace {

using namespace vat;
using namespace currency;
using namespace margin;

// Nested records show up as [{Name}] and have rows of their own: SuppletiePdfBody names
// SuppletieRow, BookRequest names BookEntry, and BookEntry names BookEntrySplit. A change inside
// the inner record therefore alters only the inner row, while renaming it alters the outer one
// too. Defaults are printed as JSON, so text defaults keep their quotes (def "0.95") and numbers
// have none (def 100), which is why those rows use raw strings. Adjacent pieces are joined with
// nothing between them, so each continuation must bring its own leading space and bar.
const DescriptionRow kDescriptions[] = {
    {"VatCode", json::describe<VatCode>,
     "VatCode 6 | company_id s req | id s req | description s req | rate dec req"
     " | to_pay_account_id s opt | to_claim_account_id s opt"},
    {"VatRatePeriod", json::describe<VatRatePeriod>,
     "VatRatePeriod 7 | id i64 opt | company_id s req | vat_code_id s req | rate dec req"
     " | valid_from date req | valid_to date opt | description s opt"},
    {"SuppletiePdfBody", json::describe<SuppletiePdfBody>,
     R"(SuppletiePdfBody 9 | company_name s def "" | kvk s tail | btw_nr s tail)"
     R"( | fiscal_year i32 req | rows [{SuppletieRow}] req | total_aangegeven s def "")"
     R"( | total_correct s def "" | total_verschil s def "" | generated_on s def "")"},
    {"SuppletieRow", json::describe<SuppletieRow>,
     R"(SuppletieRow 5 | rubriek s req | label s req | aangegeven s def "" | correct s def "")"
     R"( | verschil s def "")"},
    {"MarkFiledBody", json::describe<MarkFiledBody>,
     "MarkFiledBody 6 | company_id s opt | fiscal_year i32 req | period_type s req"
     " | period_number i64 req | reference s tail | rubrieken json tail"},
    {"SaveObMappingBody", json::describe<SaveObMappingBody>,
     "SaveObMappingBody 4 | company_id s opt | rubriek s req | account_ids [s] req"
     " | description s opt"},
    {"EnableBody", json::describe<EnableBody>,
     "EnableBody 3 | company_id s opt | start_date s tail | threshold s tail"},
    {"DisableBody", json::describe<DisableBody>,
     "DisableBody 2 | company_id s opt | reason s tail"},
    {"CreateGoodBody", json::describe<CreateGoodBody>,
     "CreateGoodBody 9 | company_id s opt | description s req | purchase_date s req"
     " | purchase_price s req | purchase_relation_id s opt | category s opt | auto_book bool opt"
     " | payment_account s opt | journal_id s opt"},
    {"SellGoodBody", json::describe<SellGoodBody>,
     "SellGoodBody 7 | company_id s opt | good_id s req | sale_date s req | sale_price s req"
     " | sale_relation_id s opt | payment_account s opt | journal_id s opt"},
    {"WriteOffBody", json::describe<WriteOffBody>,
     "WriteOffBody 3 | company_id s opt | good_id s req | reason s opt"},
    {"SaveCurrencyBody", json::describe<SaveCurrencyBody>,
     "SaveCurrencyBody 5 | code s req | name s req | symbol s opt | decimals i32 opt"
     " | active bool opt"},
    {"ToggleCurrencyBody", json::describe<ToggleCurrencyBody>,
     "ToggleCurrencyBody 2 | code s req | active bool req"},
    {"SaveRateBody", json::describe<SaveRateBody>,
     "SaveRateBody 4 | from_currency s req | to_currency s opt | rate s req | date s req"},
    {"BookRequest", json::describe<bank::BookRequest>,
     "BookRequest 5 | company_id s opt | journal_id s req | bank_account_id s req"
     " | fiscal_year i32 req | entries [{BookEntry}] req"},
    {"BookEntry", json::describe<bank::BookEntry>,
     "BookEntry 9 | date s req | amount s req | credit_debit s req | description s req"
     " | counter_account_id s req | relation_id s opt | invoice_ref s tail"
     " | splits [{BookEntrySplit}] tail | staging_id i64 tail"},
    {"BookEntrySplit", json::describe<bank::BookEntrySplit>,
     "BookEntrySplit 2 | invoice_ref s req | amount s req"},
    {"RulePayload", json::describe<bank::RulePayload>,
     R"(RulePayload 16 | company_id s tail | name s req | enabled bool def true)"
     R"( | priority i64 def 100 | counterparty_iban_pattern s tail)"
     R"( | counterparty_name_pattern s tail | description_pattern s tail | amount_min s tail)"
     R"( | amount_max s tail | direction s def "any" | target_account_id s req)"
     R"( | target_relation_id s tail | target_vat_code s tail)"
     R"( | confidence_override s def "0.95" | match_mode s def "like" | note s tail)"},
    {"SaveProfileBody", json::describe<bank::SaveProfileBody>,
     "SaveProfileBody 14 | id s req | name s req | description s opt | delimiter s req"
     " | has_header bool req | date_column i32 req | date_format s req | amount_column i32 req"
     " | description_column i32 req | counterparty_name_column i32 opt"
     " | counterparty_iban_column i32 opt | reference_column i32 opt | amount_is_signed bool req"
     " | credit_debit_column i32 opt"},
    {"bank_DismissBody", json::describe<bank::DismissBody>,
     "DismissBody 2 | company_id s opt | ids [i64] req"},
};

// Trailing fields get values that differ from their defaults wherever they have one, so a default
// in the expected JSON proves the element was cut off. RulePayload has 16 elements, but its last
// req field, target_account_id, is at index 10, so 11 are kept: "0.80" and "regex" go and "0.95"
// and "like" come back, while false and 5 stay because enabled and priority lie before the cut.
// SuppletiePdfBody keeps 5 of 9 and ends with 3, because one def and two tail fields precede
// fiscal_year, its first req field. Nested records are positional too, as in the split
// ["F1","12.50"].
const ArrayRow kArrays[] = {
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
    {"CreateGoodBody", read_as<CreateGoodBody>,
     R"([null,"Schilderij","2024-01-01","100",null,"art",true,null,null])", 9, 8, ""},
    {"SellGoodBody", read_as<SellGoodBody>, R"([null,"G1","2024-02-01","150",null,null,null])", 7,
     6, ""},
    {"WriteOffBody", read_as<WriteOffBody>, R"([null,"G1",null])", 3, 2, ""},
    {"SaveCurrencyBody", read_as<SaveCurrencyBody>, R"(["USD","US dollar",null,null,null])", 5, 4,
     ""},
    {"ToggleCurrencyBody", read_as<ToggleCurrencyBody>, R"(["USD",false])", 2, 1, ""},
    {"SaveRateBody", read_as<SaveRateBody>, R"(["USD",null,"0.92","2024-01-01"])", 4, 3, ""},
    {"BookRequest", read_as<bank::BookRequest>, R"([null,"BANK","1100",2024,[]])", 5, 4, ""},
    {"BookEntry", read_as<bank::BookEntry>,
     R"(["2024-03-01","-12.50","Debit","Huur","4300",null,"F1",[["F1","12.50"]],7])", 6, 5,
     R"({"date":"2024-03-01","amount":"-12.50","credit_debit":"Debit","description":"Huur",)"
     R"("counter_account_id":"4300","relation_id":null,"invoice_ref":null,"splits":null,)"
     R"("staging_id":null})"},
    {"BookEntrySplit", read_as<bank::BookEntrySplit>, R"(["F1","12.50"])", 2, 1, ""},
    {"RulePayload", read_as<bank::RulePayload>,
     R"([null,"Huur",false,5,null,null,"%huur%",null,null,"debit","4300","R1","V21","0.80",)"
     R"("regex","n"])",
     11, 10,
     R"({"company_id":null,"name":"Huur","enabled":false,"priority":5,)"
     R"("counterparty_iban_pattern":null,"counterparty_name_pattern":null,)"
     R"("description_pattern":"%huur%","amount_min":null,"amount_max":null,"direction":"debit",)"
     R"("target_account_id":"4300","target_relation_id":null,"target_vat_code":null,)"
     R"("confidence_override":"0.95","match_mode":"like","note":null})",
     1},
    {"SaveProfileBody", read_as<bank::SaveProfileBody>,
     R"(["ing","ING",null,";",true,0,"%Y%m%d",6,8,1,3,null,false,5])", 14, 13, ""},
    {"bank_DismissBody", read_as<bank::DismissBody>, R"([null,[1]])", 2, 1, "", 0},
};

}  // namespace
}  // namespace korvanta::queries::golden

// The family name VatAndBank covers the margin, currency and KOR rows as well. Row names must tell
// the records apart even where the struct names do not: bank_DismissBody carries its namespace as
// a prefix because the anomalies namespace has a DismissBody of its own, while the expected text
// still begins with the bare struct name, DismissBody. Keep the prefix in both tables so that the
// two rows of one record stay matched.
KORVANTA_GOLDEN_FAMILY(VatAndBank, kDescriptions, kArrays)
