// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(AnalysisRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<analysis::DimensionValuesQuery>()),
       R"(DimensionValuesQuery: `company_id` text, optional; `dimension_id` text, optional; `include_archived` boolean, default false)"},
      {catalogue_form(json::describe<analysis::TransactionLineQuery>()),
       R"(TransactionLineQuery: `company_id` text, optional; `transaction_id` int64, required; `line_nr` int64, required)"},
      {catalogue_form(json::describe<analysis::ValueUsageQuery>()),
       R"(ValueUsageQuery: `company_id` text, optional; `value_id` text, required)"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
