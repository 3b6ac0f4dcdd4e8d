// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vat/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(VatRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<vat::PeriodRangeQuery>()),
       R"(PeriodRangeQuery: `company_id` text, optional; `fiscal_year` int32, required; `from_period` int64, required; `to_period` int64, required)"},
      {catalogue_form(json::describe<vat::QuarterQuery>()),
       R"(QuarterQuery: `company_id` text, optional; `year` int32, required; `quarter` uint8, required)"},
      {catalogue_form(json::describe<vat::VatCodeQuery>()),
       R"(VatCodeQuery: `company_id` text, optional; `vat_code_id` text, optional)"},
      {catalogue_form(json::describe<vat::VatPeriodQuery>()),
       R"(VatPeriodQuery: `company_id` text, optional; `fiscal_year` int32, required; `period_type` text, required; `period_number` int64, required)"},
      {catalogue_form(json::describe<vat::VatRateQuery>()),
       R"(VatRateQuery: `company_id` text, optional; `vat_code_id` text, required; `date` text, required)"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
