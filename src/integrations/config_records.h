#pragma once
// The typed records that the providers read out of an integration's configuration object
// (integrations.config_json, parsed by the integration loader): connection records, settlement
// records and booking records. One object carries the members of all records of its provider;
// each record takes its own members and skips the rest.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

namespace korvanta::integrations {

// How provider fees are booked.
enum class FeePattern { InBooking, Separate };
// Whether a sync confirms its own drafts.
enum class AutoConfirmMode { Never, GreenOnly, Always };

using OptText = std::optional<std::string>;

struct ShopifyConfig {
  OptText shop_domain;
  OptText mock_base_url;
};
struct WooConfig {
  OptText shop_url;
  OptText mock_base_url;
};
struct PipedriveConfig {
  OptText company_domain;
};
struct LoketConfig {
  OptText salary_administration_id;
  OptText mock_base_url;
};
struct NmbrsConfig {
  OptText company_id;  // the company at the payroll service
  OptText mock_base_url;
};
struct EmployesConfig {
  OptText company_id;
  OptText mock_base_url;
};

struct MollieSettlementConfig {
  OptText bank_account_id;
  OptText bank_mollie_account_id;
};
struct StripePayoutConfig {
  OptText bank_account_id;
  OptText bank_stripe_account_id;
};

struct MollieBookingConfig {
  OptText bank_mollie_account_id;
  OptText fee_account_id;
  FeePattern fee_pattern = FeePattern::InBooking;
  OptText default_revenue_account_id;
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;
  // Where a payment matched to an invoice books when the invoice shows no debtors line.
  OptText debtors_account_id;
  // The sales VAT code of a payment that matches no invoice.
  OptText vat_code_id;
  bool operator==(const MollieBookingConfig&) const = default;
};
struct StripeBookingConfig {
  OptText bank_stripe_account_id;
  OptText fee_account_id;
  OptText default_revenue_account_id;
  FeePattern fee_pattern = FeePattern::InBooking;
  OptText default_revenue;  // read with the record; no booking step uses it
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;
  OptText debtors_account_id;
  OptText vat_code_id;
};
struct WebshopBookingConfig {
  OptText bank_webshop_account_id;
  OptText default_revenue_account_id;
  OptText vat_account_id;  // only for orders whose answer does not tell the rates apart
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;
  // The revenue accounts of the rates 21 %, 9 % and 0 %.
  OptText revenue_21_account_id;
  OptText revenue_9_account_id;
  OptText revenue_0_account_id;
};
// The accounts of the monthly wage journal, in the order of its lines.
struct PayrollBookingConfig {
  std::string bruto_loon_account_id = "4100";
  std::string sociale_lasten_kosten_account_id = "4110";
  std::string pensioen_kosten_account_id = "4120";
  std::string vakantiegeld_kosten_account_id = "4130";
  std::string loonheffing_account_id = "1820";
  std::string pensioen_te_betalen_account_id = "1830";
  std::string netto_te_betalen_account_id = "1840";
  std::string vakantiegeld_reservering_account_id = "1850";
  std::string sociale_lasten_te_betalen_account_id = "1860";
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;
};

// The accounts a provider's drafts take from a configuration, as a JSON object text of
// configuration member -> account (defaults included); none for a provider whose drafts name
// no configured account.
std::optional<std::string> config_accounts_json(std::string_view provider,
                                                const nlohmann::ordered_json& config);

// The Stripe record in the form of the payment booking steps that both providers share.
MollieBookingConfig to_payment_booking(const StripeBookingConfig& stripe);

// A record read from a configuration. A configuration that cannot be read gives the record with
// nothing configured and `fallback` set: callers must not act on a fallback as if the user had
// configured it (no draft is auto-confirmed on fallback accounts). The fallback is logged at
// warning level with the integration's id, the record and the faulty member, not the values.
template <class T>
struct ConfigRead {
  T value;
  bool fallback = false;
};

namespace detail {
// Logs the fallback; `fault` is the reader's fault.
void log_config_fallback(std::string_view integration_id, std::string_view record,
                         const json::Fault& fault);
}  // namespace detail

template <class T>
ConfigRead<T> read_config(std::string_view integration_id, const nlohmann::ordered_json& config) {
  auto v = json::read_value<T>(config);
  if (v) return {std::move(*v), false};
  detail::log_config_fallback(integration_id, json::record_info<T>().name, v.error());
  return {T{}, true};
}

}  // namespace korvanta::integrations

namespace korvanta {
template <>
inline constexpr auto json::schema<integrations::FeePattern> =
    json::enumeration<integrations::FeePattern>("FeePattern", "in_booking", "separate");
template <>
inline constexpr auto json::schema<integrations::AutoConfirmMode> =
    json::enumeration<integrations::AutoConfirmMode>("AutoConfirmMode", "never", "green_only",
                                                     "always");

template <>
inline constexpr auto json::schema<integrations::ShopifyConfig> = json::record(
    "ShopifyConfig", json::opt(&integrations::ShopifyConfig::shop_domain, "shop_domain"),
    json::opt(&integrations::ShopifyConfig::mock_base_url, "mock_base_url"));
template <>
inline constexpr auto json::schema<integrations::WooConfig> =
    json::record("WooConfig", json::opt(&integrations::WooConfig::shop_url, "shop_url"),
                 json::opt(&integrations::WooConfig::mock_base_url, "mock_base_url"));
template <>
inline constexpr auto json::schema<integrations::PipedriveConfig> = json::record(
    "PipedriveConfig", json::opt(&integrations::PipedriveConfig::company_domain, "company_domain"));
template <>
inline constexpr auto json::schema<integrations::LoketConfig> = json::record(
    "LoketConfig",
    json::opt(&integrations::LoketConfig::salary_administration_id, "salary_administration_id"),
    json::opt(&integrations::LoketConfig::mock_base_url, "mock_base_url"));
template <>
inline constexpr auto json::schema<integrations::NmbrsConfig> =
    json::record("NmbrsConfig", json::opt(&integrations::NmbrsConfig::company_id, "company_id"),
                 json::opt(&integrations::NmbrsConfig::mock_base_url, "mock_base_url"));
template <>
inline constexpr auto json::schema<integrations::EmployesConfig> = json::record(
    "EmployesConfig", json::opt(&integrations::EmployesConfig::company_id, "company_id"),
    json::opt(&integrations::EmployesConfig::mock_base_url, "mock_base_url"));
template <>
inline constexpr auto json::schema<integrations::MollieSettlementConfig> = json::record(
    "MollieSettlementConfig",
    json::opt(&integrations::MollieSettlementConfig::bank_account_id, "bank_account_id"),
    json::opt(&integrations::MollieSettlementConfig::bank_mollie_account_id,
              "bank_mollie_account_id"));
template <>
inline constexpr auto json::schema<integrations::StripePayoutConfig> = json::record(
    "StripePayoutConfig",
    json::opt(&integrations::StripePayoutConfig::bank_account_id, "bank_account_id"),
    json::opt(&integrations::StripePayoutConfig::bank_stripe_account_id, "bank_stripe_account_id"));
template <>
inline constexpr auto json::schema<integrations::MollieBookingConfig> = json::record(
    "MollieBookingConfig",
    json::opt(&integrations::MollieBookingConfig::bank_mollie_account_id, "bank_mollie_account_id"),
    json::opt(&integrations::MollieBookingConfig::fee_account_id, "fee_account_id"),
    json::def(&integrations::MollieBookingConfig::fee_pattern, "fee_pattern"),
    json::opt(&integrations::MollieBookingConfig::default_revenue_account_id,
              "default_revenue_account_id"),
    json::def(&integrations::MollieBookingConfig::auto_confirm_mode, "auto_confirm_mode"),
    json::opt_tail(&integrations::MollieBookingConfig::debtors_account_id, "debtors_account_id"),
    json::opt_tail(&integrations::MollieBookingConfig::vat_code_id, "vat_code_id"));
template <>
inline constexpr auto json::schema<integrations::StripeBookingConfig> = json::record(
    "StripeBookingConfig",
    json::opt(&integrations::StripeBookingConfig::bank_stripe_account_id, "bank_stripe_account_id"),
    json::opt(&integrations::StripeBookingConfig::fee_account_id, "fee_account_id"),
    json::opt(&integrations::StripeBookingConfig::default_revenue_account_id,
              "default_revenue_account_id"),
    json::def(&integrations::StripeBookingConfig::fee_pattern, "fee_pattern"),
    json::opt(&integrations::StripeBookingConfig::default_revenue, "default_revenue"),
    json::def(&integrations::StripeBookingConfig::auto_confirm_mode, "auto_confirm_mode"),
    json::opt_tail(&integrations::StripeBookingConfig::debtors_account_id, "debtors_account_id"),
    json::opt_tail(&integrations::StripeBookingConfig::vat_code_id, "vat_code_id"));
template <>
inline constexpr auto json::schema<integrations::WebshopBookingConfig> = json::record(
    "WebshopBookingConfig",
    json::opt(&integrations::WebshopBookingConfig::bank_webshop_account_id,
              "bank_webshop_account_id"),
    json::opt(&integrations::WebshopBookingConfig::default_revenue_account_id,
              "default_revenue_account_id"),
    json::opt(&integrations::WebshopBookingConfig::vat_account_id, "vat_account_id"),
    json::def(&integrations::WebshopBookingConfig::auto_confirm_mode, "auto_confirm_mode"),
    json::opt_tail(&integrations::WebshopBookingConfig::revenue_21_account_id,
                   "revenue_21_account_id"),
    json::opt_tail(&integrations::WebshopBookingConfig::revenue_9_account_id,
                   "revenue_9_account_id"),
    json::opt_tail(&integrations::WebshopBookingConfig::revenue_0_account_id,
                   "revenue_0_account_id"));
template <>
inline constexpr auto json::schema<integrations::PayrollBookingConfig> = json::record(
    "PayrollBookingConfig",
    json::def(&integrations::PayrollBookingConfig::bruto_loon_account_id, "bruto_loon_account_id",
              "4100"),
    json::def(&integrations::PayrollBookingConfig::sociale_lasten_kosten_account_id,
              "sociale_lasten_kosten_account_id", "4110"),
    json::def(&integrations::PayrollBookingConfig::pensioen_kosten_account_id,
              "pensioen_kosten_account_id", "4120"),
    json::def(&integrations::PayrollBookingConfig::vakantiegeld_kosten_account_id,
              "vakantiegeld_kosten_account_id", "4130"),
    json::def(&integrations::PayrollBookingConfig::loonheffing_account_id, "loonheffing_account_id",
              "1820"),
    json::def(&integrations::PayrollBookingConfig::pensioen_te_betalen_account_id,
              "pensioen_te_betalen_account_id", "1830"),
    json::def(&integrations::PayrollBookingConfig::netto_te_betalen_account_id,
              "netto_te_betalen_account_id", "1840"),
    json::def(&integrations::PayrollBookingConfig::vakantiegeld_reservering_account_id,
              "vakantiegeld_reservering_account_id", "1850"),
    json::def(&integrations::PayrollBookingConfig::sociale_lasten_te_betalen_account_id,
              "sociale_lasten_te_betalen_account_id", "1860"),
    json::def(&integrations::PayrollBookingConfig::auto_confirm_mode, "auto_confirm_mode"));
}  // namespace korvanta
