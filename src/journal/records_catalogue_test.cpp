// Golden rows of this area's query records, stored records, tagged unions and enumerations:
// each declaration's description against a transcription of its table, query records in the
// catalogue's own notation ("`year` int32, required"). A slip in a member's name, kind,
// presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/approval_gate.h"
#include "journal/journal_enums_json.h"
#include "journal/proposal_config.h"
#include "journal/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(JournalRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<journal::ForceQuery>()),
       R"(ForceQuery: `force` boolean, default false)"},
      {catalogue_form(json::describe<journal::TransactionListQuery>()), R"(TransactionListQuery: `company_id` text, optional; `journal_id` text, optional; `fiscal_year` int32, optional; `period_number` uint8, optional; `search` text, optional; `page` uint32, optional; `per_page` uint32, optional; `sort_by` text, optional; `sort_dir` text, optional)"},
  };
  check_catalogue(rows);
}

TEST(JournalRecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  const std::vector<CatalogueRow> rows = {
      // approval rule triggers and held-change payloads
      {json::describe<journal::JournalPayload>(),
       "struct JournalPayload with 3 elements\n"
       "  id: a string, required\n"
       "  description: a string, required\n"
       "  journal_type: a string, required"},
      // trial-balance proposal settings
      {json::describe<journal::ProposalConfig>(),
       "struct ProposalConfig with 10 elements\n"
       "  fiscal_year: i32, required\n"
       "  journal_id: optional a string, optional, may be left off\n"
       "  tegen_rek_correctie: optional a string, optional, may be left off\n"
       "  tegen_rek_vjp: optional a string, optional, may be left off\n"
       "  date_correctie: optional a string, optional, may be left off\n"
       "  date_vjp: optional a string, optional, may be left off\n"
       "  correctie_col_override: optional usize, optional, may be left off\n"
       "  vjp_col_override: optional usize, optional, may be left off\n"
       "  include_correctie: a boolean, default true\n"
       "  include_vjp: a boolean, default true"},
      // the enumerations of ledger accounts, journals and booking lines
      {json::describe<journal::JournalType>(),
       "enum JournalType: Opening, Purchase, Sales, Bank, Cash, Memorial"},
      {json::describe<journal::DebitCredit>(), "enum DebitCredit: Debit, Credit"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
