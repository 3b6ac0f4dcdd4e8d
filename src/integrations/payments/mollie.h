#pragma once
// The Mollie payments provider: its connection test (the payment methods of the key) and its
// sync of payments, refunds and settlements into integration events with suggested bookings.

#include <optional>
#include <string>
#include <string_view>

#include "integrations/provider.h"

namespace korvanta::integrations::mollie {

inline constexpr std::string_view kBaseUrl = "https://api.mollie.com/v2";

// A test key ("test_") belongs to a sandbox integration, a live key ("live_") to a live one.
std::expected<void, IntegrationError> check_key_mode(std::string_view key, bool sandbox);

// The `from` value of a next-page link: the first "from=" piece of its query, undecoded.
std::optional<std::string> next_from(std::string_view link);

class MollieProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "mollie"; }
  std::string_view api_version() const override { return "v2"; }
  std::string_view docs_url() const override {
    return "https://docs.mollie.com/reference/list-payments";
  }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return true; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

}  // namespace korvanta::integrations::mollie
