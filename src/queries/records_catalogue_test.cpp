// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queries/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(QueriesRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<queries::CompanyIdQuery>()),
       R"(CompanyIdQuery: `company_id` text, optional; `id` text, required)"},
      {catalogue_form(json::describe<queries::CompanyQuery>()),
       R"(CompanyQuery: `company_id` text, optional)"},
      {catalogue_form(json::describe<queries::FiscalYearQuery>()),
       R"(FiscalYearQuery: `company_id` text, optional; `fiscal_year` int32, required)"},
      {catalogue_form(json::describe<queries::IdCompanyQuery>()),
       R"(IdCompanyQuery: `id` text, optional; `company_id` text, optional)"},
      {catalogue_form(json::describe<queries::IdQuery>()), R"(IdQuery: `id` text, optional)"},
      {catalogue_form(json::describe<queries::OptionalFiscalYearQuery>()),
       R"(OptionalFiscalYearQuery: `company_id` text, optional; `fiscal_year` int32, optional)"},
      {catalogue_form(json::describe<queries::OptionalRowIdCompanyQuery>()),
       R"(OptionalRowIdCompanyQuery: `id` int64, optional; `company_id` text, optional)"},
      {catalogue_form(json::describe<queries::OptionalYearQuery>()),
       R"(OptionalYearQuery: `company_id` text, optional; `year` int32, optional)"},
      {catalogue_form(json::describe<queries::RequiredTransactionQuery>()),
       R"(RequiredTransactionQuery: `company_id` text, optional; `transaction_id` int64, required)"},
      {catalogue_form(json::describe<queries::StatusQuery>()),
       R"(StatusQuery: `company_id` text, optional; `status` text, optional)"},
      {catalogue_form(json::describe<queries::YearQuery>()),
       R"(YearQuery: `company_id` text, optional; `year` int32, required)"},
  };
  check_catalogue(rows);
}

TEST(QueriesRecordCatalogue, QueryRecordsUnderTheVatRoutesNames) {
  // The VAT routes' names for two shared records, and the required-id record of the
  // stakeholder delete.
  EXPECT_EQ(catalogue_form(json::describe<queries::VatCodeIdQuery>()),
            "IdCompanyQuery: `id` text, optional; `company_id` text, optional");
  EXPECT_EQ(catalogue_form(json::describe<queries::VatRateIdQuery>()),
            "OptionalRowIdCompanyQuery: `id` int64, optional; `company_id` text, optional");
}

}  // namespace
}  // namespace korvanta
