#pragma once
// The payroll service reached over SOAP 1.1: a user name and an API token in the envelope's
// header, the month's journal read from the XML answer with the pull reader.

#include <expected>
#include <string>
#include <string_view>

#include "integrations/payroll/payroll.h"
#include "integrations/provider.h"

namespace korvanta::integrations::nmbrs {

inline constexpr std::string_view kBaseUrl = "https://api.nmbrs.nl/soap/v3";
inline constexpr std::string_view kNamespace = "https://api.nmbrs.nl";

struct Credentials {
  std::string username;
  std::string token;
};

std::expected<Credentials, IntegrationError> read_credentials(
    const nlohmann::ordered_json& credentials);
std::string soap_envelope(std::string_view ns, std::string_view username, std::string_view token,
                          std::string_view operation, std::string_view inner_xml);

// What an answer of Journal_GetByYearMonth holds: the totals met and whether a journal was
// there at all. Errors are the sync's Provider texts.
struct JournalAnswer {
  payroll::PayrollTotals totals;
  bool available = false;
  std::string text;  // the answer decoded to UTF-8, stored as the event's payload
};
std::expected<JournalAnswer, IntegrationError> read_journal(std::string_view body,
                                                            std::string_view content_type);

class NmbrsProvider final : public IntegrationProvider {
 public:
  std::string_view kind() const override { return "nmbrs"; }
  std::string_view api_version() const override { return "v3"; }
  std::string_view docs_url() const override {
    return "https://support.nmbrs.com/hc/en-us/articles/360013384371";
  }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  std::expected<void, IntegrationError> test_connection(const SyncContext& ctx) const override;
  std::expected<SyncResult, IntegrationError> sync(const SyncContext& ctx) const override;
};

}  // namespace korvanta::integrations::nmbrs
