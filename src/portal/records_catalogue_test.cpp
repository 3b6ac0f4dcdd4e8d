// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portal/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(PortalRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<portal::PagedFilterQuery>()),
       R"(PagedFilterQuery: `company_id` text, optional; `page` uint32, optional; `per_page` uint32, optional; `filter` text, optional)"},
      {catalogue_form(json::describe<portal::RecapQuery>()),
       R"(RecapQuery: `company_id` text, optional; `from` text, optional; `to` text, optional; `action` text, optional; `limit` int64, optional)"},
      {catalogue_form(json::describe<portal::SearchQuery>()),
       R"(SearchQuery: `q` text, required; `company_id` text, optional)"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
