/*
 * Neither class has data members, so one instance can serve calls on several threads; all that
 * belongs to a run comes in through the SyncContext. The field lists describe the form, and the
 * api_key it collects is the credential that test_connection and sync ask for. Failures come back
 * as IntegrationError values.
 */
#pragma once
// The two payroll services reached over JSON REST with a bearer key: Loket (a salary
// administration's monthly totals) and Employes (the totals of a company's payroll run).

#include <string_view>

#include "integrations/provider.h"

namespace korvanta::integrations::loket {

inline constexpr std::string_view kBaseUrl = "https://api.loket.nl/v2";

class LoketProvider final : public IntegrationProvider {
 public:
  // The base class builds the label keys from this text, here "integrations.provider.loket", and
  // the sync passes the same word on when it stores a month. Changing it means changing those too.
  std::string_view kind() const override { return "loket"; }
  std::string_view api_version() const override { return "v2-modelled"; }
  std::string_view docs_url() const override { return "https://developer.loket.nl"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

}  // namespace korvanta::integrations::loket

namespace korvanta::integrations::employes {

inline constexpr std::string_view kBaseUrl = "https://api.employes.nl/v4";

class EmployesProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "employes"; }
  std::string_view api_version() const override { return "v4"; }
  std::string_view docs_url() const override { return "https://developer.employes.nl"; }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

}  // namespace korvanta::integrations::employes
