// Golden rows of the request records of this area: their declarations and array forms.

#include "bank/bank_records.h"
#include "testing/record_golden.h"

namespace korvanta::bank {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text gives the record's name, its number of fields, then every field with its type,
// presence and any default, in declaration order. The order matters because the array form is
// positional: a field inserted in the middle shifts the meaning of the values behind it. A changed
// declaration needs its text changed here too, the count included.
const DescriptionRow kGoldenDescriptions[] = {
    {"BookRequest", ::korvanta::json::describe<bank::BookRequest>,
     "BookRequest 5 | company_id s opt | journal_id s req | bank_account_id s req"
     " | fiscal_year i32 req | entries [{BookEntry}] req"},
    {"BookEntry", ::korvanta::json::describe<bank::BookEntry>,
     "BookEntry 9 | date s req | amount s req | credit_debit s req | description s req"
     " | counter_account_id s req | relation_id s opt | invoice_ref s tail"
     " | splits [{BookEntrySplit}] tail | staging_id i64 tail"},
    {"BookEntrySplit", ::korvanta::json::describe<bank::BookEntrySplit>,
     "BookEntrySplit 2 | invoice_ref s req | amount s req"},
    {"RulePayload", ::korvanta::json::describe<bank::RulePayload>,
     R"(RulePayload 16 | company_id s tail | name s req | enabled bool def true)"
     R"( | priority i64 def 100 | counterparty_iban_pattern s tail)"
     R"( | counterparty_name_pattern s tail | description_pattern s tail | amount_min s tail)"
     R"( | amount_max s tail | direction s def "any" | target_account_id s req)"
     R"( | target_relation_id s tail | target_vat_code s tail)"
     R"( | confidence_override s def "0.95" | match_mode s def "like" | note s tail)"},
    {"SaveProfileBody", ::korvanta::json::describe<bank::SaveProfileBody>,
     "SaveProfileBody 14 | id s req | name s req | description s opt | delimiter s req"
     " | has_header bool req | date_column i32 req | date_format s req | amount_column i32 req"
     " | description_column i32 req | counterparty_name_column i32 opt"
     " | counterparty_iban_column i32 opt | reference_column i32 opt | amount_is_signed bool req"
     " | credit_debit_column i32 opt"},
    {"bank_DismissBody", ::korvanta::json::describe<bank::DismissBody>,
     "DismissBody 2 | company_id s opt | ids [i64] req"},
};

// Each row holds an array with a value for every field, then two lengths. The first reaches up to
// the last field that is neither tail nor defaulted, the second is one less. BookEntry has nine
// fields, the last three of them tail, hence 6 and 5; its JSON shows those three as null although
// the array fills them. RulePayload gives 11 and 10: its JSON keeps the values up to
// target_account_id, "4300", then falls back to "0.95" and "like" in place of "0.80" and "regex".
const ArrayRow kGoldenArrays[] = {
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

// Stands below both tables because it names them; their anonymous namespace is closed by now, but
// its names remain visible in this file. Both arrays take their size from their rows, so no count
// has to be kept up here.
KORVANTA_GOLDEN_FAMILY(BankRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::bank
