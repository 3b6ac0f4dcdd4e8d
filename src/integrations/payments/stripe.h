#pragma once
// The Stripe payments provider: its connection test (the balance of the key) and its sync of
// charges, refunds and payouts into integration events with suggested bookings.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"
#include "integrations/provider.h"

namespace korvanta::integrations::stripe {

inline constexpr std::string_view kBaseUrl = "https://api.stripe.com/v1";

// Secret or restricted keys: test-mode ones on a sandbox integration, live-mode ones otherwise.
std::expected<void, IntegrationError> check_key_mode(std::string_view key, bool sandbox);

// Minor units in the currency: no decimals for the zero-decimal currencies, else two.
core::Decimal amount_from_minor_units(std::int64_t amount, std::string_view currency);

// The amount a Stripe object (`name`, its id `object_id`) carries in `member`, in minor units of
// `currency`, held to the one bound on amounts. It is read whole or it stops the sync with a
// Provider error naming the object: absent or no integer, "does_not_read"; an integer past
// 64 bits or past the bound, "past_bound". Nothing is read as 0.
std::expected<core::Decimal, IntegrationError> minor_amount(const nlohmann::ordered_json& object,
                                                            const char* member,
                                                            std::string_view currency,
                                                            std::string_view object_id,
                                                            std::string_view name);

struct StripePayout {
  std::string id;
  std::string status;                // "unknown" when absent
  std::string statement_descriptor;  // empty when absent
  std::string payload_json;
  bool operator==(const StripePayout&) const = default;
};
// None when the object has no text id.
std::optional<StripePayout> parse_payout(const nlohmann::ordered_json& object);
std::vector<StripePayout> collect_payouts(const std::vector<nlohmann::ordered_json>& items);

class StripeProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "stripe"; }
  std::string_view api_version() const override { return "v1"; }
  std::string_view docs_url() const override {
    return "https://docs.stripe.com/api/charges/list";
  }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return true; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

}  // namespace korvanta::integrations::stripe
