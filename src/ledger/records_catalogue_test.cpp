// Golden rows of this area's query records, stored records, tagged unions and enumerations:
// each declaration's description against a transcription of its table, query records in the
// catalogue's own notation ("`year` int32, required"). A slip in a member's name, kind,
// presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/account_type_json.h"
#include "ledger/changes.h"
#include "ledger/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(LedgerRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<ledger::AccountListQuery>()),
       R"(AccountListQuery: `search` text, optional; `account_type` text, optional; `category` text, optional; `page` uint32, optional; `per_page` uint32, optional; `company_id` text, optional; `sort_by` text, optional; `sort_dir` text, optional)"},
      {catalogue_form(json::describe<ledger::AccountMutationsQuery>()),
       R"(AccountMutationsQuery: `id` text, optional; `company_id` text, optional; `fiscal_year` int32, optional; `page` uint32, optional; `per_page` uint32, optional)"},
      {catalogue_form(json::describe<ledger::AccountUpToPeriodQuery>()),
       R"(AccountUpToPeriodQuery: `id` text, optional; `company_id` text, optional; `fiscal_year` int32, optional; `up_to_period` uint8, optional)"},
  };
  check_catalogue(rows);
}

TEST(LedgerRecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  const std::vector<CatalogueRow> rows = {
      // approval rule triggers and held-change payloads
      {json::describe<ledger::LedgerPayload>(),
       "struct LedgerPayload with 3 elements\n"
       "  id: a string, required\n"
       "  description: a string, required\n"
       "  account_type: a string, required"},
      // the enumerations of ledger accounts, journals and booking lines
      {json::describe<ledger::AccountType>(), "enum AccountType: Balance, ProfitLoss"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
