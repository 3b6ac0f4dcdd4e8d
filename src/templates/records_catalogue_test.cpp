// Golden rows of this area's stored records, tagged unions and enumerations: each
// declaration's description against a transcription of its table. A slip in a member's name,
// kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "templates/template_line.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::check_catalogue;

TEST(TemplatesRecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  const std::vector<CatalogueRow> rows = {
      // booking template lines
      {json::describe<templates::TemplateLine>(),
       "struct TemplateLine with 5 elements\n"
       "  account_id: a string, required\n"
       "  description: a string, required\n"
       "  amount: optional a string, optional\n"
       "  debit_credit: a string, required\n"
       "  relation_id: optional a string, optional"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
