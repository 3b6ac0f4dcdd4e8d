// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(BankRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<bank::BankImportQuery>()),
       R"(BankImportQuery: `company_id` text, optional; `format` text, optional; `account_iban` text, optional)"},
      {catalogue_form(json::describe<bank::OpenItemsQuery>()),
       R"(OpenItemsQuery: `company_id` text, optional; `relation_id` text, optional; `kind` text, optional; `amount` text, optional; `min_open` text, optional)"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
