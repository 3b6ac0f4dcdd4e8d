// Golden rows of this area's query records: each declaration's description in the catalogue's
// own notation ("`year` int32, required") against a transcription of its table. A slip in a
// member's name, kind, presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_rules/query_records.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(AccountRulesRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<account_rules::AllowGlobalQuery>()),
       R"(AllowGlobalQuery: `company_id` text, optional; `allow_global` boolean, optional)"},
      {catalogue_form(json::describe<account_rules::RuleListQuery>()),
       R"(RuleListQuery: `company_id` text, optional; `include_global` boolean, default false; `kind` text, default "both")"},
      {catalogue_form(json::describe<account_rules::ScopeQuery>()),
       R"(ScopeQuery: `company_id` text, optional; `scope` text, optional)"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
