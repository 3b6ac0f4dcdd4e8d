// Golden rows of this area's query records, stored records, tagged unions and enumerations:
// each declaration's description against a transcription of its table, query records in the
// catalogue's own notation ("`year` int32, required"). A slip in a member's name, kind,
// presence, default or order shows here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrations/config_records.h"
#include "integrations/query_records.h"
#include "integrations/suggestion.h"
#include "testing/record_golden.h"

namespace korvanta {
namespace {

using testing::golden::CatalogueRow;
using testing::golden::catalogue_form;
using testing::golden::check_catalogue;

TEST(IntegrationsRecordCatalogue, QueryRecordsMatchTheCatalogue) {
  // Transcribed from the catalogue: record, then its fields in declaration order.
  const std::vector<CatalogueRow> rows = {
      {catalogue_form(json::describe<integrations::IntegrationRunsQuery>()),
       R"(IntegrationRunsQuery: `company_id` text, optional; `status` text, optional; `integration_id` text, optional; `limit` int64, optional)"},
      {catalogue_form(json::describe<integrations::OauthReturnQuery>()),
       R"(OauthReturnQuery: `state` text, required; `code` text, optional; `error` text, optional)"},
  };
  check_catalogue(rows);
}

TEST(IntegrationsRecordCatalogue, StoredRecordsUnionsAndEnumerations) {
  const std::string dec(testing::golden::kDecimal);
  const std::vector<CatalogueRow> rows = {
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
       "struct MollieBookingConfig with 7 elements\n"
       "  bank_mollie_account_id: optional a string, optional\n"
       "  fee_account_id: optional a string, optional\n"
       "  fee_pattern: enum FeePattern, default \"in_booking\"\n"
       "  default_revenue_account_id: optional a string, optional\n"
       "  auto_confirm_mode: enum AutoConfirmMode, default \"never\"\n"
       "  debtors_account_id: optional a string, optional, may be left off\n"
       "  vat_code_id: optional a string, optional, may be left off"},
      {json::describe<integrations::StripeBookingConfig>(),
       "struct StripeBookingConfig with 8 elements\n"
       "  bank_stripe_account_id: optional a string, optional\n"
       "  fee_account_id: optional a string, optional\n"
       "  default_revenue_account_id: optional a string, optional\n"
       "  fee_pattern: enum FeePattern, default \"in_booking\"\n"
       "  default_revenue: optional a string, optional\n"
       "  auto_confirm_mode: enum AutoConfirmMode, default \"never\"\n"
       "  debtors_account_id: optional a string, optional, may be left off\n"
       "  vat_code_id: optional a string, optional, may be left off"},
      {json::describe<integrations::WebshopBookingConfig>(),
       "struct WebshopBookingConfig with 7 elements\n"
       "  bank_webshop_account_id: optional a string, optional\n"
       "  default_revenue_account_id: optional a string, optional\n"
       "  vat_account_id: optional a string, optional\n"
       "  auto_confirm_mode: enum AutoConfirmMode, default \"never\"\n"
       "  revenue_21_account_id: optional a string, optional, may be left off\n"
       "  revenue_9_account_id: optional a string, optional, may be left off\n"
       "  revenue_0_account_id: optional a string, optional, may be left off"},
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
       "struct SuggestedBooking with 5 elements\n"
       "  date: a string, required\n"
       "  description: a string, required\n"
       "  lines: list of struct SuggestedLine, required\n"
       "  issues: list of a string, required\n"
       "  vat_not_booked: optional list of struct VatNotBooked, optional, may be left off, left "
       "out when absent"},
      {json::describe<integrations::VatNotBooked>(),
       "struct VatNotBooked with 2 elements\n"
       "  rate: optional " + dec + ", optional, left out when absent\n"
       "  amount: " + dec + ", required"},
      {json::describe<integrations::SuggestedLine>(),
       "struct SuggestedLine with 7 elements\n"
       "  account_id: a string, required\n"
       "  debit: " +
           dec +
           ", required\n"
           "  credit: " +
           dec +
           ", required\n"
           "  description: a string, required\n"
           "  relation_id: optional a string, optional, left out when absent\n"
           "  matched_transaction_id: optional a string, optional, left out when absent\n"
           "  invoice_ref: optional a string, optional, may be left off, left out when absent"},
  };
  check_catalogue(rows);
}

}  // namespace
}  // namespace korvanta
