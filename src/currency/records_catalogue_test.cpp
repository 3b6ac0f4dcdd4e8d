// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "currency/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(CurrencyRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<currency::AsOfQuery>()),
       R"(AsOfQuery: `company_id` text, optional; `year` int32, required; `period` uint8, required; `as_of` text, optional)"},
      {catalogue_form(json::describe<currency::ConvertQuery>()),
       R"(ConvertQuery: `amount` text, required; `from` text, required; `to` text, optional; `date` text, optional)"},
      {catalogue_form(json::describe<currency::CurrencyCodeQuery>()),
       R"(CurrencyCodeQuery: `code` text, optional)"},
      {catalogue_form(json::describe<currency::RateFetchQuery>()),
       R"(RateFetchQuery: `provider` text, optional; `base` text, optional; `date` text, optional; `currencies` text, optional)"},
      {catalogue_form(json::describe<currency::RateListQuery>()),
       R"(RateListQuery: `from` text, optional)"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
