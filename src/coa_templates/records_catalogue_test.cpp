// Golden rows of this area's query records, stored records, tagged unions and enumerations:
// each declaration's description against a transcription of its table, query records in the
// catalogue's own notation ("`year` int32, required"). A slip in a member's name, kind,
// presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coa_templates/query_records.h"
#include "coa_templates/template_pack.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

// Pairs the live declaration of CountryQuery with the text expected for it. The description goes
// through catalogue_form first, so the row speaks of "text, optional" where the stored records
// below say "a string". Making `country` required, renaming it or adding a second field changes
// the left side, and the row has to follow.
TEST(CoaTemplatesRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<coa_templates::CountryQuery>()),
       R"(CountryQuery: `country` text, optional)"},
  };
  check_catalogue(rows);
}

// These rows take the description as json::describe gives it, without catalogue_form. The wording
// follows the schema in template_pack.h: a json::req member reads "required", a json::def list
// reads "default []", and opt_tail with omit() reads "optional, may be left off, left out when
// absent". So `branches` has a default while `icon` may be missing both when read and when
// written. Swapping one of these helpers for another changes what pack files are accepted or how
// they are written back, and shows up here as a changed line.
TEST(CoaTemplatesRecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  // A nested record appears by name only, such as "struct I18nString", so each has a row of its
  // own, and a change to its members shows there and not in Template's row. The header counts the
  // members: a sixteenth setting needs both a new line and "16 elements". Neighbouring literals
  // join into one string, so a piece starting with ", optional" continues the member above it;
  // each member ends in "\n" except the last of its record.
  const std::vector<CatalogueRow> rows = {
      // chart-of-accounts template packs
      {json::describe<coa_templates::Template>(),
       "struct Template with 13 elements\n"
       "  schema_version: a string, required\n"
       "  id: a string, required\n"
       "  name: struct I18nString, required\n"
       "  description: struct I18nString, required\n"
       "  icon: optional a string, optional, may be left off, left out when absent\n"
       "  country: a string, required\n"
       "  tax_year_min: optional i32, optional, may be left off, left out when absent\n"
       "  branches: list of a string, default []\n"
       "  accounts: list of struct TemplateAccount, required\n"
       "  journals: list of struct TemplateJournal, required\n"
       "  default_widgets: list of a string, default []\n"
       "  extends: optional a string, optional, may be left off, left out when absent\n"
       "  settings: optional struct PackSettings, optional, may be left off, left out when absent"},
      {json::describe<coa_templates::PackSettings>(),
       "struct PackSettings with 15 elements\n"
       "  depreciation_expense_account: optional a string"
       ", optional, may be left off, left out when absent\n"
       "  depreciation_accumulated_account: optional a string"
       ", optional, may be left off, left out when absent\n"
       "  fx_gain_account: optional a string, optional, may be left off, left out when absent\n"
       "  fx_loss_account: optional a string, optional, may be left off, left out when absent\n"
       "  icp_goods_accounts: optional list of a string"
       ", optional, may be left off, left out when absent\n"
       "  icp_services_accounts: optional list of a string"
       ", optional, may be left off, left out when absent\n"
       "  margin_purchase_account: optional a string"
       ", optional, may be left off, left out when absent\n"
       "  margin_sales_account: optional a string"
       ", optional, may be left off, left out when absent\n"
       "  margin_stock_account: optional a string"
       ", optional, may be left off, left out when absent\n"
       "  margin_vat_account: optional a string, optional, may be left off, left out when absent\n"
       "  default_debit_account: optional a string"
       ", optional, may be left off, left out when absent\n"
       "  default_credit_account: optional a string"
       ", optional, may be left off, left out when absent\n"
       "  result_account: optional a string, optional, may be left off, left out when absent\n"
       "  capital_account: optional a string, optional, may be left off, left out when absent\n"
       "  default_vat_input_account: optional a string"
       ", optional, may be left off, left out when absent"},
      {json::describe<coa_templates::I18nString>(),
       "struct I18nString with 4 elements\n"
       "  nl: a string, required\n"
       "  en: optional a string, optional, may be left off, left out when absent\n"
       "  de: optional a string, optional, may be left off, left out when absent\n"
       "  fr: optional a string, optional, may be left off, left out when absent"},
      {json::describe<coa_templates::TemplateAccount>(),
       "struct TemplateAccount with 7 elements\n"
       "  id: a string, required\n"
       "  description: struct I18nString, required\n"
       "  account_type: a string, required\n"
       "  default_vat_code: optional a string, optional, may be left off, left out when absent\n"
       "  rgs_code: optional a string, optional, may be left off, left out when absent\n"
       "  category: optional a string, optional, may be left off, left out when absent\n"
       "  vat_box: optional a string, optional, may be left off, left out when absent"},
      {json::describe<coa_templates::TemplateJournal>(),
       "struct TemplateJournal with 3 elements\n"
       "  id: a string, required\n"
       "  description: a string, required\n"
       "  journal_type: a string, required"},
  };
  // Only declarations are compared here; no pack is read. A new member of PackSettings can match
  // its row and still be missing from pack_settings, which lists the members by hand, and then
  // settings_fault would not check the accounts it names.
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
