// Golden rows of the request records of this area: their declarations and array forms.

#include "account_rules/account_rule_records.h"
#include "testing/record_golden.h"

namespace korvanta::account_rules {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each text opens with the record's name and its field count, then gives the fields in declaration
// order, so adding, removing or moving a field changes its row. The raw string pieces are joined
// as they stand, which is why a continued piece begins with its own separator.
const DescriptionRow kGoldenDescriptions[] = {
    {"SuggestionRuleDto", ::korvanta::json::describe<SuggestionRuleDto>,
     R"(SuggestionRuleDto 8 | id i64 tail | scope s req | company_id s tail omit)"
     R"( | prefix s req | account_type s def "any" | section_label s req | priority i64 def 0)"
     R"( | notes s tail omit)"},
    {"ExclusionRuleDto", ::korvanta::json::describe<ExclusionRuleDto>,
     R"(ExclusionRuleDto 7 | id i64 tail | scope s req | company_id s tail omit)"
     R"( | match_type s req | pattern s req | target_scope s def "pl_all" | notes s tail omit)"},
    {"ImportData", ::korvanta::json::describe<ImportData>,
     "ImportData 2 | suggestions [{SuggestionRuleDto}] def []"
     " | exclusions [{ExclusionRuleDto}] def []"},
    {"ImportBody", ::korvanta::json::describe<ImportBody>,
     R"(ImportBody 3 | company_id s tail | mode s def "merge" | data {ImportData} req)"},
    {"PromoteBody", ::korvanta::json::describe<PromoteBody>,
     "PromoteBody 3 | kind s req | rule_ids [i64] req | company_id s opt"},
    {"CopyBody", ::korvanta::json::describe<CopyBody>,
     R"(CopyBody 4 | source_company_id s req | target_company_id s req | rule_ids [i64] def [])"
     R"( | kinds [s] def ["suggestion","exclusion"])"},
};

// Array values are matched to fields by position. Where an object text is given, it holds defaults
// for the fields after the last required one and not the array's own values: priority is 5 in the
// first array but 0 in its object, and target_scope goes from "all" to "pl_all". A null id is
// written out, while company_id and notes, marked omit above, disappear when null.
const ArrayRow kGoldenArrays[] = {
    {"SuggestionRuleDto", read_as<SuggestionRuleDto>,
     R"([null,"global",null,"80","ProfitLoss","Omzet",5,null])", 6, 5,
     R"({"id":null,"scope":"global","prefix":"80","account_type":"ProfitLoss",)"
     R"("section_label":"Omzet","priority":0})",
     1},
    {"ExclusionRuleDto", read_as<ExclusionRuleDto>,
     R"([null,"company","acme","prefix","09","all",null])", 5, 4,
     R"({"id":null,"scope":"company","company_id":"acme","match_type":"prefix","pattern":"09",)"
     R"("target_scope":"pl_all"})"},
    {"ImportData", read_as<ImportData>, R"([[],[]])", 0, 0,
     R"({"suggestions":[],"exclusions":[]})"},
    {"ImportBody", read_as<ImportBody>, R"([null,"merge",[]])", 3, 2, "", 2},
    {"PromoteBody", read_as<PromoteBody>, R"(["suggestion",[1],null])", 3, 2, ""},
    {"CopyBody", read_as<CopyBody>, R"(["a","b",[1],["exclusion"]])", 2, 1,
     R"({"source_company_id":"a","target_company_id":"b","rule_ids":[],)"
     R"("kinds":["suggestion","exclusion"]})"},
};

}  // namespace

// The macro takes both tables by name, so it has to come after them.
KORVANTA_GOLDEN_FAMILY(AccountRulesRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::account_rules
