#pragma once
// The CRM providers (Pipedrive organisations, HubSpot companies) and what they share: keeping
// one relation per CRM record in step through the record's link in relation_external_mappings.
// The link alone decides which relation a record belongs to; a relation entered by hand is
// never matched by its name.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "integrations/provider.h"

namespace korvanta::integrations::crm {

struct CrmRelation {
  std::string external_id;
  std::string name;
  std::optional<std::string> email, telephone, website, street, city, postal_code, country,
      tax_ident;
};

enum class UpsertOutcome { Created, Updated, RelationMissing };

struct Upserted {
  UpsertOutcome outcome;
  std::string relation_id;
};

// Updates the linked relation (values the record lacks keep their stored ones) or creates the
// relation with its link, in one write transaction.
std::expected<Upserted, IntegrationError> upsert_relation(const db::Pool& pool,
                                                          std::string_view company_id,
                                                          std::string_view integration_id,
                                                          std::string_view source,
                                                          const CrmRelation& record);

// The "value" of the first element of the array member whose value is a non-empty text.
std::optional<std::string> first_array_value(const nlohmann::ordered_json& object,
                                             std::string_view name);

namespace pipedrive {
// "https://{company_domain}.pipedrive.com/api/v1", or the loopback test server; the domain must
// be one DNS label.
std::expected<std::string, IntegrationError> api_base(const nlohmann::ordered_json& config);
std::optional<CrmRelation> read_organisation(const nlohmann::ordered_json& item);
}  // namespace pipedrive

namespace hubspot {
inline constexpr std::string_view kBaseUrl = "https://api.hubapi.com";
std::optional<CrmRelation> read_company(const nlohmann::ordered_json& item);
}  // namespace hubspot

class PipedriveProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "pipedrive"; }
  std::string_view api_version() const override { return "v1"; }
  std::string_view docs_url() const override {
    return "https://developers.pipedrive.com/docs/api/v1/Organizations";
  }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

class HubSpotProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "hubspot"; }
  std::string_view api_version() const override { return "v3"; }
  std::string_view docs_url() const override {
    return "https://developers.hubspot.com/docs/api/crm/companies";
  }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override { return {}; }
  bool supports_sandbox() const override { return false; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

}  // namespace korvanta::integrations::crm
