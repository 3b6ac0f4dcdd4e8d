// Golden rows of the request records of this area: their declarations and array forms.

#include "approvals/approval_records.h"
#include "testing/record_golden.h"

namespace korvanta::approvals {
namespace {

using testing::golden::ArrayRow;
using testing::golden::DescriptionRow;
using testing::golden::read_as;

// Each row pairs a record's describe function with the exact text it has to give. The number after
// the record's name counts its members: DecidePayload 4 covers company_id, id, decision and
// reason. A member that is added, renamed, moved or given another default therefore needs its row
// changed too.
const DescriptionRow kGoldenDescriptions[] = {
    {"DecidePayload", ::korvanta::json::describe<approvals::DecidePayload>,
     "DecidePayload 4 | company_id s tail | id s req | decision s req | reason s tail"},
    {"CreateRulePayload", ::korvanta::json::describe<approvals::CreateRulePayload>,
     R"(CreateRulePayload 7 | company_id s tail | name s req | trigger ^RuleTrigger req)"
     R"( | approver_group_id s def "" | mode s def "" | enabled bool def true)"
     R"( | sort_order i64 def 0)"},
    {"UpdateRulePayload", ::korvanta::json::describe<approvals::UpdateRulePayload>,
     "UpdateRulePayload 8 | id s req | company_id s tail | name s tail"
     " | trigger ^RuleTrigger tail | approver_group_id s tail | mode s tail | enabled bool tail"
     " | sort_order i64 tail"},
    {"approvals_IdPayload", ::korvanta::json::describe<approvals::IdPayload>,
     "IdPayload 2 | id s req | company_id s tail"},
};

// The array form goes by position, so member order is part of what a client sends: DecidePayload
// starts with company_id, UpdateRulePayload with id. The expected object holds only the leading
// elements. In the DecidePayload row those are null, "p1" and "approve", and reason is null
// although the full array ends in "ok".
const ArrayRow kGoldenArrays[] = {
    {"DecidePayload", read_as<approvals::DecidePayload>, R"([null,"p1","approve","ok"])", 3, 2,
     R"({"company_id":null,"id":"p1","decision":"approve","reason":null})", 1},
    {"CreateRulePayload", read_as<approvals::CreateRulePayload>,
     R"([null,"Groot",{"type":"journal","journal_id":"BANK"},"g1","hard",false,2])", 3, 2,
     R"({"company_id":null,"name":"Groot","trigger":{"type":"journal","journal_id":"BANK"},)"
     R"("approver_group_id":"","mode":"","enabled":true,"sort_order":0})",
     1},
    {"UpdateRulePayload", read_as<approvals::UpdateRulePayload>,
     R"(["r1",null,"n",["amount_over","5000","debit"],"g1","soft",true,1])", 1, 0,
     R"({"id":"r1","company_id":null,"name":null,"trigger":null,"approver_group_id":null,)"
     R"("mode":null,"enabled":null,"sort_order":null})"},
    {"approvals_IdPayload", read_as<approvals::IdPayload>, R"(["r1","acme"])", 1, 0,
     R"({"id":"r1","company_id":null})"},
};

}  // namespace

// Both tables list the same four names in the same order, so a new record gets a row in each.
KORVANTA_GOLDEN_FAMILY(ApprovalsRecords, kGoldenDescriptions, kGoldenArrays)

}  // namespace korvanta::approvals
