#pragma once
// What both bank-data syncs share: the consent a run reads with, and one page of transactions
// staged in one write transaction.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "integrations/provider.h"
#include "integrations/psd2/consents.h"

namespace korvanta::integrations::psd2 {

// The consent credential and account of a run, or the result of a run that cannot read: the
// note "integrations.psd2.no_active_consent" or "integrations.psd2.no_access_token".
struct RunConsent {
  std::string credential;
  std::string bank_id;
};
std::expected<std::variant<RunConsent, SyncResult>, IntegrationError> run_consent(
    const SyncContext& ctx);

// Stages the page's transactions under the kind; the counts are added once the page is stored.
std::expected<void, IntegrationError> stage_page(const SyncContext& ctx, std::string_view kind,
                                                 std::string_view bank_id,
                                                 const std::vector<Psd2Transaction>& page,
                                                 SyncResult& result);

}  // namespace korvanta::integrations::psd2
