// Golden rows of this area's stored records, tagged unions and enumerations: each
// declaration's description against a transcription of its table. A slip in a member's name,
// kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "approvals/rule_trigger.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::check_catalogue;

TEST(ApprovalsRecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  const std::string dec(testing::golden::kDecimal);
  const std::vector<CatalogueRow> rows = {
      // approval rule triggers and held-change payloads
      {json::describe<approvals::RuleTrigger>(),
       "internally tagged enum RuleTrigger with 4 variants\n"
       "  journal: struct variant RuleTrigger::Journal with 1 element\n"
       "    journal_id: a string, required\n"
       "  amount_over: struct variant RuleTrigger::AmountOver with 2 elements\n"
       "    amount: " +
           dec +
           ", required\n"
           "    side: a string, required\n"
           "  journal_and_amount: struct variant RuleTrigger::JournalAndAmount with 3 elements\n"
           "    journal_id: a string, required\n"
           "    amount: " +
           dec +
           ", required\n"
           "    side: a string, required\n"
           "  entity_change: struct variant RuleTrigger::EntityChange with 2 elements\n"
           "    entity_type: a string, required\n"
           "    operation: a string, required"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
