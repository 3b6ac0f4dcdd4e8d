#pragma once
// The Yapily bank-data provider: the account authorisation request of a consent, the check of
// the application credentials and the sync of the consented account into the bank inbox.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "integrations/provider.h"
#include "integrations/psd2/consents.h"
#include "integrations/psd2/staging_page.h"

namespace korvanta::integrations::yapily {

inline constexpr std::string_view kBaseUrl = "https://api.yapily.com";

struct YapilyConfig {
  std::string base_url;
  std::string application_id;
  std::string application_secret;
};
std::expected<YapilyConfig, IntegrationError> read_config(const nlohmann::ordered_json& config,
                                                          const nlohmann::ordered_json& credentials);
// "Basic " + base64 of "{application_id}:{application_secret}".
std::string basic_auth_header(const YapilyConfig& config);

struct AuthRequest {
  std::string id;
  std::string authorisation_url;
};
// POST /account-auth-requests for the bank, answering the browser back to `callback`.
std::expected<AuthRequest, IntegrationError> request_authorisation(const YapilyConfig& config,
                                                                   std::string_view institution_id,
                                                                   std::string_view callback);

// A page body parsed with the text of every fractional number kept (as a binary value holding
// the number's characters), so that amounts are read exactly.
std::expected<nlohmann::ordered_json, IntegrationError> parse_page_body(std::string_view body);
// One element of "data" as read: its id empty without a text id, its amount's error where
// the amount is no number (or text of one) or holds more than the amount type takes exactly.
psd2::PageLine parse_transaction(const nlohmann::ordered_json& item);

class YapilyProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "yapily"; }
  std::string_view api_version() const override { return "v2"; }
  std::string_view docs_url() const override { return "https://docs.yapily.com/api/reference"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override { return {}; }
  bool supports_sandbox() const override { return true; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

}  // namespace korvanta::integrations::yapily
