// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annual_report/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

// Each row sets the description generated from a record's schema beside the text expected for it,
// written by hand so that the two cannot drift together. The field order shown is that of the
// schema's entries, not of the struct's members. If include_global_rules went from def to opt, its
// generated part would no longer read "default false" and would differ from the text here. An
// intended change of a record therefore needs its text changed in the same step.
TEST(AnnualReportRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<annual_report::AnnualReportDocQuery>()),
       R"(AnnualReportDocQuery: `company_id` text, optional; `fiscal_year` int32, required; `post_result_destination` boolean, optional; `exclude_result_accounts` boolean, optional)"},
      {catalogue_form(json::describe<annual_report::ApplyTemplateQuery>()),
       R"(ApplyTemplateQuery: `legal_form` text, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<annual_report::CategoryYearQuery>()),
       R"(CategoryYearQuery: `company_id` text, optional; `category` text, optional; `year` int32, optional)"},
      {catalogue_form(json::describe<annual_report::GlobalRulesQuery>()),
       R"(GlobalRulesQuery: `company_id` text, optional; `include_global_rules` boolean, default false)"},
      {catalogue_form(json::describe<annual_report::LegalFormQuery>()),
       R"(LegalFormQuery: `legal_form` text, required)"},
      {catalogue_form(json::describe<annual_report::MultiYearQuery>()),
       R"(MultiYearQuery: `company_id` text, optional; `fiscal_year` int32, optional; `years` int32, optional)"},
      {catalogue_form(json::describe<annual_report::RequiredIdCompanyQuery>()),
       R"(RequiredIdCompanyQuery: `id` text, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<annual_report::RowIdCompanyQuery>()),
       R"(RowIdCompanyQuery: `id` int64, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<annual_report::SectionAccountQuery>()),
       R"(SectionAccountQuery: `section_id` int64, required; `account_id` text, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<annual_report::SectionParentQuery>()),
       R"(SectionParentQuery: `company_id` text, optional; `parent` text, optional)"},
      {catalogue_form(json::describe<annual_report::SectionQuery>()),
       R"(SectionQuery: `section_id` int64, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<annual_report::YearCompanyQuery>()),
       R"(YearCompanyQuery: `year` int32, required; `company_id` text, optional)"},
  };
  // The rows are built in full before this call, so the description of each listed record is
  // generated even when an earlier one differs. Their order does not affect the texts, as each row
  // carries both of its sides; a new record needs only a row of its own.
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
