// Golden rows of this area's stored records, tagged unions and enumerations: each
// declaration's description against a transcription of its table. A slip in a member's name,
// kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_edit/bulk_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::check_catalogue;

// Each row sets the text json::describe builds for a type against a literal written out by hand.
// The heading carries the member count, so a sixth field in BulkPreview would change "with 5
// elements" as well as add an indented line, and both have to be updated here.
TEST(BulkEditRecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  // Two orders matter beyond this table. action_name in service.cpp picks the audit name by
  // variant index (0 move_account, 1 change_vat_code, 2 add_attachment, otherwise
  // recompute_margin), so reordering the alternatives means changing that switch too.
  // BulkApplyResult is filled there by position, and its two counts are both i64: swapping those
  // fields would still compile and exchange the numbers.
  const std::vector<CatalogueRow> rows = {
      // bulk edit
      {json::describe<bulk_edit::BulkAction>(),
       "internally tagged enum BulkAction with 4 variants\n"
       "  move_account: struct variant BulkAction::MoveAccount with 1 element\n"
       "    new_account_id: a string, required\n"
       "  change_vat_code: struct variant BulkAction::ChangeVatCode with 2 elements\n"
       "    from_vat_code_id: a string, required\n"
       "    to_vat_code_id: a string, required\n"
       "  add_attachment: struct variant BulkAction::AddAttachment with 3 elements\n"
       "    filename: a string, required\n"
       "    mime_type: a string, required\n"
       "    data_base64: a string, required\n"
       "  recompute_margin: unit variant BulkAction::RecomputeMargin"},
      {json::describe<bulk_edit::BulkPreview>(),
       "struct BulkPreview with 5 elements\n"
       "  transaction_count: i64, required\n"
       "  line_count: i64, required\n"
       "  closed_period_count: i64, required\n"
       "  sample: list of struct BulkSampleLine, required\n"
       "  warnings: list of a string, required"},
      {json::describe<bulk_edit::BulkSampleLine>(),
       "struct BulkSampleLine with 10 elements\n"
       "  transaction_id: i64, required\n"
       "  date: a string, required\n"
       "  journal_id: a string, required\n"
       "  description: a string, required\n"
       "  line_account_id: a string, required\n"
       "  line_amount: a string, required\n"
       "  debit_credit: a string, required\n"
       "  fiscal_year: i32, required\n"
       "  period_number: i32, required\n"
       "  period_closed: a boolean, required"},
      {json::describe<bulk_edit::BulkApplyResult>(),
       "struct BulkApplyResult with 5 elements\n"
       "  status: a string, required\n"
       "  affected_transactions: i64, required\n"
       "  affected_lines: i64, required\n"
       "  audit_id: optional i64, optional\n"
       "  note: optional a string, optional"},
  };
  // The literals of a row join into one string, in which every line but the last ends in \n; a new
  // member placed last must give that ending to the line before it.
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
