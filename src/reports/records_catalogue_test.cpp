// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(ReportsRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<reports::AgingQuery>()),
       R"(AgingQuery: `company_id` text, optional; `fiscal_year` int32, optional; `type` text, optional)"},
      {catalogue_form(json::describe<reports::ComparisonQuery>()),
       R"(ComparisonQuery: `company_id` text, optional; `year1` int32, optional; `year2` int32, optional)"},
      {catalogue_form(json::describe<reports::FiscalYearKindQuery>()),
       R"(FiscalYearKindQuery: `company_id` text, optional; `fiscal_year` int32, optional; `kind` text, optional)"},
      {catalogue_form(json::describe<reports::ForecastQuery>()),
       R"(ForecastQuery: `company_id` text, optional; `weeks` uint32, optional; `payment_days` int64, optional)"},
      {catalogue_form(json::describe<reports::ReportPeriodQuery>()),
       R"(ReportPeriodQuery: `company_id` text, optional; `fiscal_year` int32, optional; `date` text, optional; `from` text, optional; `to` text, optional)"},
      {catalogue_form(json::describe<reports::ReportYearQuery>()),
       R"(ReportYearQuery: `company_id` text, optional; `fiscal_year` int32, optional)"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
