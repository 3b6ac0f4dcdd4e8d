#pragma once
// The Tink bank-data provider: the consent link, the exchange of the authorisation code for an
// access token, and the sync of the consented account's transactions into the bank inbox.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/provider.h"
#include "integrations/psd2/consents.h"
#include "integrations/psd2/staging_page.h"

namespace korvanta::integrations::tink {

inline constexpr std::string_view kApiBase = "https://api.tink.com";
inline constexpr std::string_view kLinkBase = "https://link.tink.com/1.0";

struct TinkConfig {
  std::string api_base;
  std::string link_base;
  std::string client_id;
  std::string client_secret;
};
// InvalidCredentials "client_id missing" / "client_secret missing"; a mock_base_url replaces
// both bases.
std::expected<TinkConfig, IntegrationError> read_config(const nlohmann::ordered_json& config,
                                                        const nlohmann::ordered_json& credentials);

std::string authorize_url(const TinkConfig& config, std::string_view state,
                          std::string_view redirect_uri, std::string_view market);
// The access token for the code.
std::expected<std::string, IntegrationError> exchange_code(const TinkConfig& config,
                                                           std::string_view code,
                                                           std::string_view redirect_uri);

// One element of a transactions page as read: its id empty without a text id, its amount's
// error where the unscaled value (a text of a 64-bit integer) or the scale does not read. The
// counterparty is the payer for money in, the payee for money out.
psd2::PageLine parse_transaction(const nlohmann::ordered_json& item);
std::vector<psd2::PageLine> collect_transactions(const nlohmann::ordered_json& items);

class TinkProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "tink"; }
  std::string_view api_version() const override { return "v1+data/v2"; }
  std::string_view docs_url() const override { return "https://docs.tink.com/api"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override { return {}; }
  bool supports_sandbox() const override { return true; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

}  // namespace korvanta::integrations::tink
