// Golden rows of the request records of this area: their declarations and array forms.

#include "journal/booking_records.h"
#include "testing/record_golden.h"

namespace korvanta::journal {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text gives the record's name and field count, then its fields in declaration order with
// type, presence and flags. That order is also the order of the array form below, so moving a
// member changes both tables. A field marked opt may be null but keeps its place in an array,
// while one marked tail may be left off the end. Braces within brackets name the record a list
// holds, and angle brackets name an enumeration.
const DescriptionRow kGoldenDescriptions[] = {
    {"Journal", ::korvanta::json::describe<Journal>,
     "Journal 4 | company_id s req | id s req | description s req | journal_type <JournalType> req"},
    {"TransactionLine", ::korvanta::json::describe<TransactionLine>,
     "TransactionLine 10 | line_nr i64 req | account_id s req | doc_ref s opt | effective_date date req"
     " | description s req | amount dec req | debit_credit <DebitCredit> req | relation_id s opt"
     " | invoice_ref s opt | base_amount dec tail omit"},
    {"Transaction", ::korvanta::json::describe<Transaction>,
     "Transaction 11 | company_id s req | id i64 req | journal_id s req | description s req"
     " | period_number u8 req | fiscal_year i32 req | date date req | lines [{TransactionLine}] req"
     " | currency s tail omit | exchange_rate dec tail omit | reverses_id i64 tail omit"},
    {"BatchBody", ::korvanta::json::describe<BatchBody>,
     "BatchBody 2 | company_id s opt | items [{BatchRow}] req"},
    {"BatchRow", ::korvanta::json::describe<BatchRow>,
     "BatchRow 11 | date s req | journal_id s req | description s req | expense_account_id s req"
     " | counter_account_id s req | amount s req | vat_rate u8 tail | vat_account_id s tail"
     " | kind s tail | relation_id s tail | invoice_ref s tail"},
    {"ImportEntriesBody", ::korvanta::json::describe<ImportEntriesBody>,
     "ImportEntriesBody 2 | company_id s opt | entries [{ImportEntry}] req"},
    {"ImportEntry", ::korvanta::json::describe<ImportEntry>,
     "ImportEntry 4 | journal_id s opt | date s req | description s req | lines [{ImportLine}] req"},
    {"ImportLine", ::korvanta::json::describe<ImportLine>,
     "ImportLine 6 | account_id s req | debit s opt | credit s opt | description s opt"
     " | relation_id s opt | invoice_ref s opt"},
    {"ReviewBody", ::korvanta::json::describe<ReviewBody>,
     "ReviewBody 4 | company_id s opt | id i64 req | status s req | note s opt"},
    {"ReverseBody", ::korvanta::json::describe<ReverseBody>,
     "ReverseBody 3 | company_id s opt | id i64 req | reason s tail"},
    {"QuickBookBody", ::korvanta::json::describe<QuickBookBody>,
     "QuickBookBody 9 | company_id s opt | kind s req | amount_inc_vat s req | vat_rate u8 req"
     " | date s req | description s opt | category_account_id s req | payment_account_id s req"
     " | relation_id s opt"},
    {"BulkBody", ::korvanta::json::describe<BulkBody>,
     "BulkBody 4 | company_id s opt | ids [i64] req | action s req | note s opt"},
};

// Each row holds a full array, then two lengths: the number of fields before the first tail field,
// and one less. Transaction has 11 fields of which the last three are tail, giving 8 and 7;
// ImportLine has no tail field, so its five nullable fields still count and it has 6 and 5. For
// records with tail fields, the closing JSON shows the record with only the leading fields given.
// Fields marked omit vanish from it, as base_amount does in TransactionLine, while the other tail
// fields appear as null, like the five of BatchRow.
const ArrayRow kGoldenArrays[] = {
    {"Journal", read_as<Journal>, R"(["acme","MEMO","Memoriaal","Memorial"])", 4, 3, ""},
    {"TransactionLine", read_as<TransactionLine>,
     R"([1,"1000",null,"2024-03-31","d","12.50","Debit",null,null,"12.50"])", 9, 8,
     R"({"line_nr":1,"account_id":"1000","doc_ref":null,"effective_date":"2024-03-31",)"
     R"("description":"d","amount":"12.50","debit_credit":"Debit","relation_id":null,)"
     R"("invoice_ref":null})"},
    {"Transaction", read_as<Transaction>,
     R"(["acme",7,"MEMO","d",3,2024,"2024-03-31",[],"USD","1.1",null])", 8, 7,
     R"({"company_id":"acme","id":7,"journal_id":"MEMO","description":"d","period_number":3,)"
     R"("fiscal_year":2024,"date":"2024-03-31","lines":[]})"},
    {"BatchBody", read_as<BatchBody>, R"([null,[]])", 2, 1, ""},
    {"BatchRow", read_as<BatchRow>,
     R"(["2024-03-31","VERKOOP","d","8000","1300","121.00",21,"1500","sales","R1","F1"])", 6, 5,
     R"({"date":"2024-03-31","journal_id":"VERKOOP","description":"d","expense_account_id":"8000",)"
     R"("counter_account_id":"1300","amount":"121.00","vat_rate":null,"vat_account_id":null,)"
     R"("kind":null,"relation_id":null,"invoice_ref":null})"},
    {"ImportEntriesBody", read_as<ImportEntriesBody>, R"([null,[]])", 2, 1, ""},
    {"ImportEntry", read_as<ImportEntry>, R"([null,"2024-03-31","d",[]])", 4, 3, ""},
    {"ImportLine", read_as<ImportLine>, R"(["1000","10.00",null,null,null,null])", 6, 5, ""},
    {"ReviewBody", read_as<ReviewBody>, R"([null,7,"approved",null])", 4, 3, ""},
    {"ReverseBody", read_as<ReverseBody>, R"([null,7,"fout"])", 2, 1,
     R"({"company_id":null,"id":7,"reason":null})"},
    {"QuickBookBody", read_as<QuickBookBody>,
     R"([null,"expense","121.00",21,"2024-03-31",null,"4000","1000",null])", 9, 8, ""},
    {"BulkBody", read_as<BulkBody>, R"([null,[1,2],"approve",null])", 4, 3, ""},
};

}  // namespace

// Ties both tables to the shared golden checks under one family name. It stands outside the
// unnamed namespace but in the same source file, so the tables, which are local to this file, can
// still be named here.
KORVANTA_GOLDEN_FAMILY(JournalRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::journal
