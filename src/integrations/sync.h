#pragma once
// One synchronisation of one integration: the provider fetches what is new since the stored
// cursor, the outcome is recorded on the integration and as a run, scheduled runs are audited,
// and the drafts the integration's auto-confirm mode admits are booked.

#include <chrono>
#include <expected>
#include <string_view>

#include "integrations/context.h"
#include "integrations/error.h"
#include "integrations/provider.h"

namespace korvanta::integrations::sync {

// How long one run may take; providers stop between requests once it has passed.
inline constexpr std::chrono::minutes kRunDeadline{15};

// `trigger`: "manual" (the sync route) or "scheduled" (the integrations loop; audited).
std::expected<SyncResult, IntegrationError> run_sync(const IntegrationsContext& ctx,
                                                     std::string_view integration_id,
                                                     std::string_view company_id,
                                                     std::string_view trigger);

// One turn of the integrations loop: every enabled integration whose interval has passed since
// its last run (or that never ran) is run with the trigger "scheduled", one after another.
// Answers how many runs were started.
std::size_t run_due(const IntegrationsContext& ctx);

}  // namespace korvanta::integrations::sync
