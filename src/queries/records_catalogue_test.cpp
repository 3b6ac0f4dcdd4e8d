// The golden table of the stored configuration records, request and answer records, tagged
// unions, enumerations and query records: each declaration's description against a
// transcription of its table. A slip in a member's name, kind, presence, default or order shows
// here. Query records are compared in the catalogue's own notation ("`year` int32, required").

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "account_rules/query_records.h"
#include "analysis/query_records.h"
#include "annual_report/query_records.h"
#include "approvals/rule_trigger.h"
#include "audit/query_records.h"
#include "auth/query_records.h"
#include "backup/request_records.h"
#include "bank/query_records.h"
#include "budgets/query_records.h"
#include "bulk_edit/bulk_records.h"
#include "coa_templates/query_records.h"
#include "coa_templates/template_pack.h"
#include "companies/approved_change.h"
#include "companies/query_records.h"
#include "currency/query_records.h"
#include "custom_reports/query_records.h"
#include "custom_reports/report_config.h"
#include "documents/query_records.h"
#include "exports/query_records.h"
#include "imports/query_records.h"
#include "integrations/config_records.h"
#include "integrations/query_records.h"
#include "integrations/suggestion.h"
#include "journal/approval_gate.h"
#include "journal/journal_enums_json.h"
#include "journal/proposal_config.h"
#include "journal/query_records.h"
#include "ledger/account_type_json.h"
#include "ledger/changes.h"
#include "ledger/query_records.h"
#include "margin/query_records.h"
#include "ocr/query_records.h"
#include "closing/query_records.h"
#include "portal/query_records.h"
#include "queries/query_records.h"
#include "relations/query_records.h"
#include "reports/query_records.h"
#include "scenarios/query_records.h"
#include "settings/query_records.h"
#include "templates/template_line.h"
#include "ubl/query_records.h"
#include "vat/query_records.h"
#include "xaf/query_records.h"

namespace korvanta {
namespace {

struct Golden {
  std::string described;
  std::string expected;
};

// A query record's description in the catalogue's notation: "Name: `field` kind, presence; ...".
std::string catalogue_form(const std::string& described) {
  std::istringstream in(described);
  std::string line, out;
  std::getline(in, line);  // "struct Name with N elements"
  const std::string name = line.substr(7, line.find(' ', 7) - 7);
  out = name + ":";
  std::size_t count = 0;
  while (std::getline(in, line)) {
    auto colon = line.find(": ");
    std::string field = line.substr(2, colon - 2);
    std::string rest = line.substr(colon + 2);
    auto comma = rest.find(", ");
    std::string kind = rest.substr(0, comma), presence = rest.substr(comma + 2);
    if (kind.starts_with("optional ")) kind = kind.substr(9);
    if (kind == "a string")
      kind = "text";
    else if (kind == "a boolean")
      kind = "boolean";
    else if (kind == "i32")
      kind = "int32";
    else if (kind == "i64")
      kind = "int64";
    else if (kind == "u32")
      kind = "uint32";
    else if (kind == "u8")
      kind = "uint8";
    if (presence == "default \"\"") presence = "default the empty text";
    out += (count++ ? "; `" : " `") + field + "` " + kind + ", " + presence;
  }
  EXPECT_TRUE(described.starts_with("struct " + name + " with " + std::to_string(count) +
                                    (count == 1 ? " element\n" : " elements\n")))
      << described;
  return out;
}

TEST(RecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<Golden> rows = {
      {catalogue_form(json::describe<ledger::AccountListQuery>()),
       R"(AccountListQuery: `search` text, optional; `account_type` text, optional; `category` text, optional; `page` uint32, optional; `per_page` uint32, optional; `company_id` text, optional; `sort_by` text, optional; `sort_dir` text, optional)"},
      {catalogue_form(json::describe<ledger::AccountMutationsQuery>()),
       R"(AccountMutationsQuery: `id` text, optional; `company_id` text, optional; `fiscal_year` int32, optional; `page` uint32, optional; `per_page` uint32, optional)"},
      {catalogue_form(json::describe<ledger::AccountUpToPeriodQuery>()),
       R"(AccountUpToPeriodQuery: `id` text, optional; `company_id` text, optional; `fiscal_year` int32, optional; `up_to_period` uint8, optional)"},
      {catalogue_form(json::describe<reports::AgingQuery>()),
       R"(AgingQuery: `company_id` text, optional; `fiscal_year` int32, optional; `type` text, optional)"},
      {catalogue_form(json::describe<account_rules::AllowGlobalQuery>()),
       R"(AllowGlobalQuery: `company_id` text, optional; `allow_global` boolean, optional)"},
      {catalogue_form(json::describe<annual_report::AnnualReportDocQuery>()),
       R"(AnnualReportDocQuery: `company_id` text, optional; `fiscal_year` int32, required; `post_result_destination` boolean, optional; `exclude_result_accounts` boolean, optional)"},
      {catalogue_form(json::describe<annual_report::ApplyTemplateQuery>()),
       R"(ApplyTemplateQuery: `legal_form` text, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<currency::AsOfQuery>()),
       R"(AsOfQuery: `company_id` text, optional; `year` int32, required; `period` uint8, required; `as_of` text, optional)"},
      {catalogue_form(json::describe<audit::AuditListQuery>()),
       R"(AuditListQuery: `company_id` text, optional; `entity_type` text, optional; `entity_id` text, optional; `page` uint32, optional; `per_page` uint32, optional)"},
      {catalogue_form(json::describe<backup::BackupFilenameQuery>()),
       R"(BackupFilenameQuery: `filename` text, optional)"},
      {catalogue_form(json::describe<bank::BankImportQuery>()),
       R"(BankImportQuery: `company_id` text, optional; `format` text, optional; `account_iban` text, optional)"},
      {catalogue_form(json::describe<budgets::BudgetAccountQuery>()),
       R"(BudgetAccountQuery: `company_id` text, optional; `year` int32, required; `account_id` text, optional)"},
      {catalogue_form(json::describe<budgets::BudgetMonthQuery>()),
       R"(BudgetMonthQuery: `company_id` text, optional; `fiscal_year` int32, required; `account_id` text, required; `month` uint8, required)"},
      {catalogue_form(json::describe<annual_report::CategoryYearQuery>()),
       R"(CategoryYearQuery: `company_id` text, optional; `category` text, optional; `year` int32, optional)"},
      {catalogue_form(json::describe<queries::CompanyIdQuery>()),
       R"(CompanyIdQuery: `company_id` text, optional; `id` text, required)"},
      {catalogue_form(json::describe<queries::CompanyQuery>()),
       R"(CompanyQuery: `company_id` text, optional)"},
      {catalogue_form(json::describe<ubl::CompanyRowIdQuery>()),
       R"(CompanyRowIdQuery: `company_id` text, optional; `id` int64, required)"},
      {catalogue_form(json::describe<reports::ComparisonQuery>()),
       R"(ComparisonQuery: `company_id` text, optional; `year1` int32, optional; `year2` int32, optional)"},
      {catalogue_form(json::describe<companies::ConfirmQuery>()),
       R"(ConfirmQuery: `company_id` text, required; `confirm` text, optional)"},
      {catalogue_form(json::describe<currency::ConvertQuery>()),
       R"(ConvertQuery: `amount` text, required; `from` text, required; `to` text, optional; `date` text, optional)"},
      {catalogue_form(json::describe<coa_templates::CountryQuery>()),
       R"(CountryQuery: `country` text, optional)"},
      {catalogue_form(json::describe<currency::CurrencyCodeQuery>()),
       R"(CurrencyCodeQuery: `code` text, optional)"},
      {catalogue_form(json::describe<analysis::DimensionValuesQuery>()),
       R"(DimensionValuesQuery: `company_id` text, optional; `dimension_id` text, optional; `include_archived` boolean, default false)"},
      {catalogue_form(json::describe<imports::DryRunQuery>()),
       R"(DryRunQuery: `company_id` text, optional; `dry_run` boolean, default false)"},
      {catalogue_form(json::describe<audit::ExportFormatQuery>()),
       R"(ExportFormatQuery: `company_id` text, optional; `format` text, optional)"},
      {catalogue_form(json::describe<reports::FiscalYearKindQuery>()),
       R"(FiscalYearKindQuery: `company_id` text, optional; `fiscal_year` int32, optional; `kind` text, optional)"},
      {catalogue_form(json::describe<queries::FiscalYearQuery>()),
       R"(FiscalYearQuery: `company_id` text, optional; `fiscal_year` int32, required)"},
      {catalogue_form(json::describe<journal::ForceQuery>()),
       R"(ForceQuery: `force` boolean, default false)"},
      {catalogue_form(json::describe<reports::ForecastQuery>()),
       R"(ForecastQuery: `company_id` text, optional; `weeks` uint32, optional; `payment_days` int64, optional)"},
      {catalogue_form(json::describe<annual_report::GlobalRulesQuery>()),
       R"(GlobalRulesQuery: `company_id` text, optional; `include_global_rules` boolean, default false)"},
      {catalogue_form(json::describe<margin::GoodsListQuery>()),
       R"(GoodsListQuery: `company_id` text, optional; `status` text, optional; `category` text, optional; `date_from` text, optional; `date_to` text, optional)"},
      {catalogue_form(json::describe<queries::IdCompanyQuery>()),
       R"(IdCompanyQuery: `id` text, optional; `company_id` text, optional)"},
      {catalogue_form(json::describe<queries::IdQuery>()), R"(IdQuery: `id` text, optional)"},
      {catalogue_form(json::describe<custom_reports::IdsQuery>()),
       R"(IdsQuery: `company_id` text, optional; `ids` text, default the empty text)"},
      {catalogue_form(json::describe<integrations::IntegrationRunsQuery>()),
       R"(IntegrationRunsQuery: `company_id` text, optional; `status` text, optional; `integration_id` text, optional; `limit` int64, optional)"},
      {catalogue_form(json::describe<annual_report::LegalFormQuery>()),
       R"(LegalFormQuery: `legal_form` text, required)"},
      {catalogue_form(json::describe<margin::MarginReportQuery>()),
       R"(MarginReportQuery: `company_id` text, optional; `fiscal_year` int32, required; `quarter` uint8, optional)"},
      {catalogue_form(json::describe<annual_report::MultiYearQuery>()),
       R"(MultiYearQuery: `company_id` text, optional; `fiscal_year` int32, optional; `years` int32, optional)"},
      {catalogue_form(json::describe<relations::NrQuery>()), R"(NrQuery: `nr` text, optional)"},
      {catalogue_form(json::describe<integrations::OauthReturnQuery>()),
       R"(OauthReturnQuery: `state` text, required; `code` text, optional; `error` text, optional)"},
      {catalogue_form(json::describe<auth::OidcCallbackQuery>()),
       R"(OidcCallbackQuery: `code` text, required; `state` text, optional)"},
      {catalogue_form(json::describe<auth::OidcStartQuery>()),
       R"(OidcStartQuery: `provider` text, required; `redirect_uri` text, optional)"},
      {catalogue_form(json::describe<bank::OpenItemsQuery>()),
       R"(OpenItemsQuery: `company_id` text, optional; `relation_id` text, optional; `kind` text, optional; `amount` text, optional; `min_open` text, optional)"},
      {catalogue_form(json::describe<xaf::OpeningBalanceModeQuery>()),
       R"(OpeningBalanceModeQuery: `company_id` text, optional; `opening_balance_mode` text, optional)"},
      {catalogue_form(json::describe<queries::OptionalFiscalYearQuery>()),
       R"(OptionalFiscalYearQuery: `company_id` text, optional; `fiscal_year` int32, optional)"},
      {catalogue_form(json::describe<queries::OptionalRowIdCompanyQuery>()),
       R"(OptionalRowIdCompanyQuery: `id` int64, optional; `company_id` text, optional)"},
      {catalogue_form(json::describe<queries::OptionalYearQuery>()),
       R"(OptionalYearQuery: `company_id` text, optional; `year` int32, optional)"},
      {catalogue_form(json::describe<portal::PagedFilterQuery>()),
       R"(PagedFilterQuery: `company_id` text, optional; `page` uint32, optional; `per_page` uint32, optional; `filter` text, optional)"},
      {catalogue_form(json::describe<vat::PeriodRangeQuery>()),
       R"(PeriodRangeQuery: `company_id` text, optional; `fiscal_year` int32, required; `from_period` int64, required; `to_period` int64, required)"},
      {catalogue_form(json::describe<vat::QuarterQuery>()),
       R"(QuarterQuery: `company_id` text, optional; `year` int32, required; `quarter` uint8, required)"},
      {catalogue_form(json::describe<currency::RateFetchQuery>()),
       R"(RateFetchQuery: `provider` text, optional; `base` text, optional; `date` text, optional; `currencies` text, optional)"},
      {catalogue_form(json::describe<currency::RateListQuery>()),
       R"(RateListQuery: `from` text, optional)"},
      {catalogue_form(json::describe<portal::RecapQuery>()),
       R"(RecapQuery: `company_id` text, optional; `from` text, optional; `to` text, optional; `action` text, optional; `limit` int64, optional)"},
      {catalogue_form(json::describe<reports::ReportPeriodQuery>()),
       R"(ReportPeriodQuery: `company_id` text, optional; `fiscal_year` int32, optional; `date` text, optional; `from` text, optional; `to` text, optional)"},
      {catalogue_form(json::describe<reports::ReportYearQuery>()),
       R"(ReportYearQuery: `company_id` text, optional; `fiscal_year` int32, optional)"},
      {catalogue_form(json::describe<annual_report::RequiredIdCompanyQuery>()),
       R"(RequiredIdCompanyQuery: `id` text, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<queries::RequiredTransactionQuery>()),
       R"(RequiredTransactionQuery: `company_id` text, optional; `transaction_id` int64, required)"},
      {catalogue_form(json::describe<annual_report::RowIdCompanyQuery>()),
       R"(RowIdCompanyQuery: `id` int64, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<account_rules::RuleListQuery>()),
       R"(RuleListQuery: `company_id` text, optional; `include_global` boolean, default false; `kind` text, default "both")"},
      {catalogue_form(json::describe<scenarios::ScenarioListQuery>()),
       R"(ScenarioListQuery: `parent_company_id` text, optional)"},
      {catalogue_form(json::describe<account_rules::ScopeQuery>()),
       R"(ScopeQuery: `company_id` text, optional; `scope` text, optional)"},
      {catalogue_form(json::describe<relations::SearchListQuery>()),
       R"(SearchListQuery: `search` text, optional; `page` uint32, optional; `per_page` uint32, optional; `company_id` text, optional; `sort_by` text, optional; `sort_dir` text, optional)"},
      {catalogue_form(json::describe<portal::SearchQuery>()),
       R"(SearchQuery: `q` text, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<annual_report::SectionAccountQuery>()),
       R"(SectionAccountQuery: `section_id` int64, required; `account_id` text, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<annual_report::SectionParentQuery>()),
       R"(SectionParentQuery: `company_id` text, optional; `parent` text, optional)"},
      {catalogue_form(json::describe<annual_report::SectionQuery>()),
       R"(SectionQuery: `section_id` int64, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<settings::SettingKeyQuery>()),
       R"(SettingKeyQuery: `company_id` text, optional; `key` text, optional)"},
      {catalogue_form(json::describe<queries::StatusQuery>()),
       R"(StatusQuery: `company_id` text, optional; `status` text, optional)"},
      {catalogue_form(json::describe<ocr::SupplierPatternQuery>()),
       R"(SupplierPatternQuery: `company_id` text, optional; `supplier_pattern` text, optional)"},
      {catalogue_form(json::describe<ocr::SupplierQuery>()),
       R"(SupplierQuery: `company_id` text, optional; `supplier` text, optional)"},
      {catalogue_form(json::describe<auth::TokenQuery>()), R"(TokenQuery: `token` text, required)"},
      {catalogue_form(json::describe<analysis::TransactionLineQuery>()),
       R"(TransactionLineQuery: `company_id` text, optional; `transaction_id` int64, required; `line_nr` int64, required)"},
      {catalogue_form(json::describe<journal::TransactionListQuery>()), R"(TransactionListQuery: `company_id` text, optional; `journal_id` text, optional; `fiscal_year` int32, optional; `period_number` uint8, optional; `search` text, optional; `page` uint32, optional; `per_page` uint32, optional; `sort_by` text, optional; `sort_dir` text, optional)"},
      {catalogue_form(json::describe<documents::TransactionQuery>()),
       R"(TransactionQuery: `company_id` text, optional; `transaction_id` int64, optional)"},
      {catalogue_form(json::describe<analysis::ValueUsageQuery>()),
       R"(ValueUsageQuery: `company_id` text, optional; `value_id` text, required)"},
      {catalogue_form(json::describe<vat::VatCodeQuery>()),
       R"(VatCodeQuery: `company_id` text, optional; `vat_code_id` text, optional)"},
      {catalogue_form(json::describe<vat::VatPeriodQuery>()),
       R"(VatPeriodQuery: `company_id` text, optional; `fiscal_year` int32, required; `period_type` text, required; `period_number` int64, required)"},
      {catalogue_form(json::describe<vat::VatRateQuery>()),
       R"(VatRateQuery: `company_id` text, optional; `vat_code_id` text, required; `date` text, required)"},
      {catalogue_form(json::describe<exports::YearBundleQuery>()),
       R"(YearBundleQuery: `company_id` text, optional; `year` int32, required; `include_attachments` boolean, default true)"},
      {catalogue_form(json::describe<annual_report::YearCompanyQuery>()),
       R"(YearCompanyQuery: `year` int32, required; `company_id` text, optional)"},
      {catalogue_form(json::describe<closing::YearEndCloseQuery>()),
       R"(YearEndCloseQuery: `company_id` text, optional; `result_account_id` text, optional; `capital_account_id` text, optional; `skip_opening_balance` boolean, default false; `confirm_filed` boolean, default false)"},
      {catalogue_form(json::describe<closing::YearPeriodQuery>()),
       R"(YearPeriodQuery: `company_id` text, optional; `year` int32, optional; `period` uint8, optional)"},
      {catalogue_form(json::describe<queries::YearQuery>()),
       R"(YearQuery: `company_id` text, optional; `year` int32, required)"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.described, row.expected);
}

TEST(RecordCatalogue, QueryRecordsUnderTheVatRoutesNames) {
  // The VAT routes' names for two shared records, and the required-id record of the
  // stakeholder delete.
  EXPECT_EQ(catalogue_form(json::describe<queries::VatCodeIdQuery>()),
            "IdCompanyQuery: `id` text, optional; `company_id` text, optional");
  EXPECT_EQ(catalogue_form(json::describe<queries::VatRateIdQuery>()),
            "OptionalRowIdCompanyQuery: `id` int64, optional; `company_id` text, optional");
}

constexpr const char* kDecimal = "a Decimal type representing a fixed-point number";

TEST(RecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  const std::string dec = kDecimal;
  const std::vector<Golden> rows = {
      // approval rule triggers and held-change payloads
      {json::describe<approvals::RuleTrigger>(),
       "internally tagged enum RuleTrigger with 4 variants\n"
       "  journal: struct variant RuleTrigger::Journal with 1 element\n"
       "    journal_id: a string, required\n"
       "  amount_over: struct variant RuleTrigger::AmountOver with 2 elements\n"
       "    amount: " +
           dec +
           ", required\n"
           "    side: a string, required\n"
           "  journal_and_amount: struct variant RuleTrigger::JournalAndAmount with 3 elements\n"
           "    journal_id: a string, required\n"
           "    amount: " +
           dec +
           ", required\n"
           "    side: a string, required\n"
           "  entity_change: struct variant RuleTrigger::EntityChange with 2 elements\n"
           "    entity_type: a string, required\n"
           "    operation: a string, required"},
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
      {json::describe<journal::JournalPayload>(),
       "struct JournalPayload with 3 elements\n"
       "  id: a string, required\n"
       "  description: a string, required\n"
       "  journal_type: a string, required"},
      {json::describe<ledger::LedgerPayload>(),
       "struct LedgerPayload with 3 elements\n"
       "  id: a string, required\n"
       "  description: a string, required\n"
       "  account_type: a string, required"},
      // bulk edit
      {json::describe<bulk_edit::BulkAction>(),
       "internally tagged enum BulkAction with 4 variants\n"
       "  move_account: struct variant BulkAction::MoveAccount with 1 element\n"
       "    new_account_id: a string, required\n"
       "  change_vat_code: struct variant BulkAction::ChangeVatCode with 2 elements\n"
       "    from_vat_code_id: a string, required\n"
       "    to_vat_code_id: a string, required\n"
       "  add_attachment: struct variant BulkAction::AddAttachment with 3 elements\n"
       "    filename: a string, required\n"
       "    mime_type: a string, required\n"
       "    data_base64: a string, required\n"
       "  recompute_margin: unit variant BulkAction::RecomputeMargin"},
      {json::describe<bulk_edit::BulkPreview>(),
       "struct BulkPreview with 5 elements\n"
       "  transaction_count: i64, required\n"
       "  line_count: i64, required\n"
       "  closed_period_count: i64, required\n"
       "  sample: list of struct BulkSampleLine, required\n"
       "  warnings: list of a string, required"},
      {json::describe<bulk_edit::BulkSampleLine>(),
       "struct BulkSampleLine with 10 elements\n"
       "  transaction_id: i64, required\n"
       "  date: a string, required\n"
       "  journal_id: a string, required\n"
       "  description: a string, required\n"
       "  line_account_id: a string, required\n"
       "  line_amount: a string, required\n"
       "  debit_credit: a string, required\n"
       "  fiscal_year: i32, required\n"
       "  period_number: i32, required\n"
       "  period_closed: a boolean, required"},
      {json::describe<bulk_edit::BulkApplyResult>(),
       "struct BulkApplyResult with 5 elements\n"
       "  status: a string, required\n"
       "  affected_transactions: i64, required\n"
       "  affected_lines: i64, required\n"
       "  audit_id: optional i64, optional\n"
       "  note: optional a string, optional"},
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
      // integration configurations
      {json::describe<integrations::ShopifyConfig>(),
       "struct ShopifyConfig with 2 elements\n"
       "  shop_domain: optional a string, optional\n"
       "  mock_base_url: optional a string, optional"},
      {json::describe<integrations::WooConfig>(),
       "struct WooConfig with 2 elements\n"
       "  shop_url: optional a string, optional\n"
       "  mock_base_url: optional a string, optional"},
      {json::describe<integrations::PipedriveConfig>(),
       "struct PipedriveConfig with 1 element\n  company_domain: optional a string, optional"},
      {json::describe<integrations::LoketConfig>(),
       "struct LoketConfig with 2 elements\n"
       "  salary_administration_id: optional a string, optional\n"
       "  mock_base_url: optional a string, optional"},
      {json::describe<integrations::NmbrsConfig>(),
       "struct NmbrsConfig with 2 elements\n"
       "  company_id: optional a string, optional\n"
       "  mock_base_url: optional a string, optional"},
      {json::describe<integrations::EmployesConfig>(),
       "struct EmployesConfig with 2 elements\n"
       "  company_id: optional a string, optional\n"
       "  mock_base_url: optional a string, optional"},
      {json::describe<integrations::MollieSettlementConfig>(),
       "struct MollieSettlementConfig with 2 elements\n"
       "  bank_account_id: optional a string, optional\n"
       "  bank_mollie_account_id: optional a string, optional"},
      {json::describe<integrations::StripePayoutConfig>(),
       "struct StripePayoutConfig with 2 elements\n"
       "  bank_account_id: optional a string, optional\n"
       "  bank_stripe_account_id: optional a string, optional"},
      {json::describe<integrations::MollieBookingConfig>(),
       "struct MollieBookingConfig with 5 elements\n"
       "  bank_mollie_account_id: optional a string, optional\n"
       "  fee_account_id: optional a string, optional\n"
       "  fee_pattern: enum FeePattern, default \"in_booking\"\n"
       "  default_revenue_account_id: optional a string, optional\n"
       "  auto_confirm_mode: enum AutoConfirmMode, default \"never\""},
      {json::describe<integrations::StripeBookingConfig>(),
       "struct StripeBookingConfig with 6 elements\n"
       "  bank_stripe_account_id: optional a string, optional\n"
       "  fee_account_id: optional a string, optional\n"
       "  default_revenue_account_id: optional a string, optional\n"
       "  fee_pattern: enum FeePattern, default \"in_booking\"\n"
       "  default_revenue: optional a string, optional\n"
       "  auto_confirm_mode: enum AutoConfirmMode, default \"never\""},
      {json::describe<integrations::WebshopBookingConfig>(),
       "struct WebshopBookingConfig with 4 elements\n"
       "  bank_webshop_account_id: optional a string, optional\n"
       "  default_revenue_account_id: optional a string, optional\n"
       "  vat_account_id: optional a string, optional\n"
       "  auto_confirm_mode: enum AutoConfirmMode, default \"never\""},
      {json::describe<integrations::PayrollBookingConfig>(),
       "struct PayrollBookingConfig with 10 elements\n"
       "  bruto_loon_account_id: a string, default \"4100\"\n"
       "  sociale_lasten_kosten_account_id: a string, default \"4110\"\n"
       "  pensioen_kosten_account_id: a string, default \"4120\"\n"
       "  vakantiegeld_kosten_account_id: a string, default \"4130\"\n"
       "  loonheffing_account_id: a string, default \"1820\"\n"
       "  pensioen_te_betalen_account_id: a string, default \"1830\"\n"
       "  netto_te_betalen_account_id: a string, default \"1840\"\n"
       "  vakantiegeld_reservering_account_id: a string, default \"1850\"\n"
       "  sociale_lasten_te_betalen_account_id: a string, default \"1860\"\n"
       "  auto_confirm_mode: enum AutoConfirmMode, default \"never\""},
      {json::describe<integrations::FeePattern>(), "enum FeePattern: in_booking, separate"},
      {json::describe<integrations::AutoConfirmMode>(),
       "enum AutoConfirmMode: never, green_only, always"},
      {json::describe<integrations::SuggestedBooking>(),
       "struct SuggestedBooking with 4 elements\n"
       "  date: a string, required\n"
       "  description: a string, required\n"
       "  lines: list of struct SuggestedLine, required\n"
       "  issues: list of a string, required"},
      {json::describe<integrations::SuggestedLine>(),
       "struct SuggestedLine with 6 elements\n"
       "  account_id: a string, required\n"
       "  debit: " +
           dec +
           ", required\n"
           "  credit: " +
           dec +
           ", required\n"
           "  description: a string, required\n"
           "  relation_id: optional a string, optional, left out when absent\n"
           "  matched_transaction_id: optional a string, optional, left out when absent"},
      // chart-of-accounts template packs
      {json::describe<coa_templates::Template>(),
       "struct Template with 12 elements\n"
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
       "  extends: optional a string, optional, may be left off, left out when absent"},
      {json::describe<coa_templates::I18nString>(),
       "struct I18nString with 4 elements\n"
       "  nl: a string, required\n"
       "  en: optional a string, optional, may be left off, left out when absent\n"
       "  de: optional a string, optional, may be left off, left out when absent\n"
       "  fr: optional a string, optional, may be left off, left out when absent"},
      {json::describe<coa_templates::TemplateAccount>(),
       "struct TemplateAccount with 6 elements\n"
       "  id: a string, required\n"
       "  description: struct I18nString, required\n"
       "  account_type: a string, required\n"
       "  default_vat_code: optional a string, optional, may be left off, left out when absent\n"
       "  rgs_code: optional a string, optional, may be left off, left out when absent\n"
       "  category: optional a string, optional, may be left off, left out when absent"},
      {json::describe<coa_templates::TemplateJournal>(),
       "struct TemplateJournal with 3 elements\n"
       "  id: a string, required\n"
       "  description: a string, required\n"
       "  journal_type: a string, required"},
      // booking template lines
      {json::describe<templates::TemplateLine>(),
       "struct TemplateLine with 5 elements\n"
       "  account_id: a string, required\n"
       "  description: a string, required\n"
       "  amount: optional a string, optional\n"
       "  debit_credit: a string, required\n"
       "  relation_id: optional a string, optional"},
      // trial-balance proposal settings
      {json::describe<journal::ProposalConfig>(),
       "struct ProposalConfig with 10 elements\n"
       "  fiscal_year: i32, required\n"
       "  journal_id: optional a string, optional, may be left off\n"
       "  tegen_rek_correctie: optional a string, optional, may be left off\n"
       "  tegen_rek_vjp: optional a string, optional, may be left off\n"
       "  date_correctie: optional a string, optional, may be left off\n"
       "  date_vjp: optional a string, optional, may be left off\n"
       "  correctie_col_override: optional usize, optional, may be left off\n"
       "  vjp_col_override: optional usize, optional, may be left off\n"
       "  include_correctie: a boolean, default true\n"
       "  include_vjp: a boolean, default true"},
      // the enumerations of ledger accounts, journals and booking lines
      {json::describe<ledger::AccountType>(), "enum AccountType: Balance, ProfitLoss"},
      {json::describe<journal::JournalType>(),
       "enum JournalType: Opening, Purchase, Sales, Bank, Cash, Memorial"},
      {json::describe<journal::DebitCredit>(), "enum DebitCredit: Debit, Credit"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.described, row.expected);
}

}  // namespace
}  // namespace korvanta
