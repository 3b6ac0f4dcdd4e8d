#pragma once
// The catalogue of services the forms offer, including ones not yet built, and the JSON form of
// the form fields. Built anew on every call: twelve entries, cheap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/provider.h"

namespace korvanta::integrations {

enum class CatalogCategory : std::uint8_t { Payment, Psd2Bank, Webshop, Payroll, Crm, Accounting };
enum class CatalogStatus : std::uint8_t { Available, Beta, ComingSoon };

struct CatalogEntry {
  std::string kind;
  CatalogCategory category = CatalogCategory::Payment;
  CatalogStatus status = CatalogStatus::Available;
  bool supports_sandbox = false;
  std::vector<FieldSpec> credential_fields;
  std::vector<FieldSpec> config_fields;
  std::optional<std::string> docs_url;
};

std::string_view category_name(CatalogCategory c);
std::string_view status_name(CatalogStatus s);

// {id, label_key, help_key?, kind, options (select only), required, placeholder?}
nlohmann::ordered_json field_json(const FieldSpec& field);
// The entry's members in order: kind, label_key, description_key, category, status,
// supports_sandbox, credential_fields, config_fields, docs_url.
nlohmann::ordered_json entry_json(const CatalogEntry& entry);

namespace catalog {
std::vector<CatalogEntry> build();
// The entry whose kind is exactly `kind`.
std::optional<CatalogEntry> find(std::string_view kind);
// The members of a configuration that the provider's catalogue entry does not offer (besides
// `mock_base_url`), in the configuration's order; none for a kind without an entry.
std::vector<std::string> unoffered_config_members(std::string_view kind,
                                                  const nlohmann::ordered_json& config);
// The nine accounts of the wage journal, in line order, each optional (defaults exist).
std::vector<FieldSpec> payroll_account_fields();
}  // namespace catalog

}  // namespace korvanta::integrations
