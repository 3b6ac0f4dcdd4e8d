// Golden rows of this area's query records, stored records, tagged unions and enumerations:
// each declaration's description against a transcription of its table, query records in the
// catalogue's own notation ("`year` int32, required"). A slip in a member's name, kind,
// presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companies/approved_change.h"
#include "companies/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(CompaniesRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<companies::ConfirmQuery>()),
       R"(ConfirmQuery: `company_id` text, required; `confirm` text, optional)"},
  };
  check_catalogue(rows);
}

TEST(CompaniesRecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  const std::vector<CatalogueRow> rows = {
      // approval rule triggers and held-change payloads
      {json::describe<companies::CompanyPayload>(),
       "struct CompanyPayload with 9 elements\n"
       "  id: a string, required\n"
       "  name: a string, required\n"
       "  tax_ident: optional a string, optional, may be left off\n"
       "  tax_registration_country: optional a string, optional, may be left off\n"
       "  street: optional a string, optional, may be left off\n"
       "  city: optional a string, optional, may be left off\n"
       "  postal_code: optional a string, optional, may be left off\n"
       "  country: optional a string, optional, may be left off\n"
       "  kvk_number: optional a string, optional, may be left off"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
