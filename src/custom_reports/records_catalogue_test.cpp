// Golden rows of this area's query records, stored records, tagged unions and enumerations:
// each declaration's description against a transcription of its table, query records in the
// catalogue's own notation ("`year` int32, required"). A slip in a member's name, kind,
// presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "custom_reports/query_records.h"
#include "custom_reports/report_config.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

// Checks one request record in the catalogue's short notation, which catalogue_form makes from the
// same description the JSON code uses. The two text members differ in how absence is handled:
// `company_id` is optional, so it can be missing as such, while `ids` has a default and so has a
// value either way. Changing one into the other changes this row's text.
TEST(CustomReportsRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<custom_reports::IdsQuery>()),
       R"(IdsQuery: `company_id` text, optional; `ids` text, default the empty text)"},
  };
  // One row covers one record, so another query record needs its own entry above. Members stay in
  // declaration order, because the expected text is a single string and a swap would already make
  // it differ.
  check_catalogue(rows);
}

// Compares the longer description of each stored type, without the catalogue notation used for
// query records. The wording follows the schema helpers: `req` gives "required", `def` gives
// "default ...", `opt_tail` gives "optional, may be left off". The count in a heading includes
// defaulted members, so Comparison has 3 elements although only the two years are required. In a
// union line the stored tag comes first and the variant's own name after it.
TEST(CustomReportsRecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  // Some facts are spelled out in two rows and have to change together. The ReportConfig row
  // writes out the whole default of its filter, sort and insights, so moving `top_n` from 5 to 10
  // alters both that row and the InsightConfig row, and a new filter member alters ReportFilter
  // and ReportConfig. An enumeration is named without its values where it is used, so a new
  // Granularity value touches only the Granularity row.
  const std::vector<CatalogueRow> rows = {
      // custom report definitions
      {json::describe<custom_reports::RowSpec>(),
       "internally tagged enum RowSpec with 4 variants\n"
       "  account: unit variant RowSpec::Account\n"
       "  account_group: struct variant RowSpec::AccountGroup with 1 element\n"
       "    level: u8, required\n"
       "  dimension: struct variant RowSpec::Dimension with 1 element\n"
       "    dimension_id: a string, required\n"
       "  journal: unit variant RowSpec::Journal"},
      {json::describe<custom_reports::ColumnSpec>(),
       "internally tagged enum ColumnSpec with 4 variants\n"
       "  total: unit variant ColumnSpec::Total\n"
       "  period: struct variant ColumnSpec::Period with 1 element\n"
       "    granularity: enum Granularity, required\n"
       "  comparison: struct variant ColumnSpec::Comparison with 3 elements\n"
       "    current_year: i32, required\n"
       "    previous_year: i32, required\n"
       "    include_variance: a boolean, default false\n"
       "  period_comparison: struct variant ColumnSpec::PeriodComparison with 4 elements\n"
       "    granularity: enum Granularity, required\n"
       "    current_year: i32, required\n"
       "    previous_year: i32, required\n"
       "    include_variance: a boolean, default false"},
      {json::describe<custom_reports::ReportConfig>(),
       "struct ReportConfig with 6 elements\n"
       "  rows: internally tagged enum RowSpec, required\n"
       "  columns: internally tagged enum ColumnSpec, required\n"
       "  measure: enum Measure, default \"debit_minus_credit\"\n"
       "  filter: struct ReportFilter, default {\"account_range\":null,\"account_ids\":null,"
       "\"journal_ids\":null,\"date_range\":null,\"relation_ids\":null,\"dimension_filters\":[]}\n"
       "  sort: struct SortSpec, default {\"by\":\"label\",\"direction\":\"asc\"}\n"
       "  insights: struct InsightConfig, default {\"enabled\":false,\"percent_threshold\":20.0,"
       "\"amount_threshold\":100.0,\"top_n\":5}"},
      {json::describe<custom_reports::ReportFilter>(),
       "struct ReportFilter with 6 elements\n"
       "  account_range: optional pair of a string and a string, optional, may be left off\n"
       "  account_ids: optional list of a string, optional, may be left off\n"
       "  journal_ids: optional list of a string, optional, may be left off\n"
       "  date_range: optional struct DateRange, optional, may be left off\n"
       "  relation_ids: optional list of a string, optional, may be left off\n"
       "  dimension_filters: list of struct DimensionFilter, default []"},
      {json::describe<custom_reports::DateRange>(),
       "struct DateRange with 2 elements\n  from: a string, required\n  to: a string, required"},
      {json::describe<custom_reports::DimensionFilter>(),
       "struct DimensionFilter with 2 elements\n"
       "  dimension_id: a string, required\n"
       "  value_ids: list of a string, required"},
      {json::describe<custom_reports::SortSpec>(),
       "struct SortSpec with 2 elements\n"
       "  by: enum SortKey, default \"label\"\n"
       "  direction: enum SortDirection, default \"asc\""},
      {json::describe<custom_reports::InsightConfig>(),
       "struct InsightConfig with 4 elements\n"
       "  enabled: a boolean, default false\n"
       "  percent_threshold: f64, default 20.0\n"
       "  amount_threshold: f64, default 100.0\n"
       "  top_n: u32, default 5"},
      {json::describe<custom_reports::Granularity>(), "enum Granularity: month, quarter, year"},
      {json::describe<custom_reports::Measure>(),
       "enum Measure: debit_minus_credit, credit_minus_debit, debit_total, credit_total, "
       "line_count"},
      {json::describe<custom_reports::SortKey>(), "enum SortKey: label, total, code"},
      {json::describe<custom_reports::SortDirection>(), "enum SortDirection: asc, desc"},
  };
  // The variant structs, such as RowAccountGroup, have no rows of their own; their members are
  // checked as the indented lines under RowSpec and ColumnSpec. A new variant therefore means a
  // higher count and new lines in its union's row, placed where its tag stands in the schema.
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
