// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "closing/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(ClosingRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<closing::YearEndCloseQuery>()),
       R"(YearEndCloseQuery: `company_id` text, optional; `result_account_id` text, optional; `capital_account_id` text, optional; `skip_opening_balance` boolean, default false; `confirm_filed` boolean, default false)"},
      {catalogue_form(json::describe<closing::YearPeriodQuery>()),
       R"(YearPeriodQuery: `company_id` text, optional; `year` int32, optional; `period` uint8, optional)"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
